#include "ByteOrder.hpp"
#include "FilePaths.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/formats/RawSidecar.hpp>
#include <tovanrecording/formats/RawWriter.hpp>

#include <cstring>
#include <utility>

namespace tovanrecording {

RawWriter::RawWriter(std::string path, const RecordingFormat& format)
    : RecordingWriter(std::move(path), format) {
    out.open(fileSystemPath(this->path()), std::ios::binary | std::ios::trunc);
    if (!out) {
        failRecording("couldNotCreate", this->path(), "could not be created for writing");
    }
    writeSidecar(false);
}

RawWriter::~RawWriter() {
    if (isFinished()) {
        return;
    }
    try {
        close();
    } catch (...) {
        // Dropped: a writer that was not finished promises no complete file.
    }
}

void RawWriter::writeFrames(const void* samples, std::size_t frames) {
    const std::size_t count = frames * format().channels;
    const std::size_t sampleBytes = sampleSize(format().sampleFormat);
    const char* bytes = static_cast<const char*>(samples);
    if (!isLittleEndianHost()) {
        swapped.resize(count * sampleBytes);
        std::memcpy(swapped.data(), samples, swapped.size());
        swapSampleBytes(swapped.data(), count, sampleBytes);
        bytes = reinterpret_cast<const char*>(swapped.data());
    }
    out.write(bytes, static_cast<std::streamsize>(count * sampleBytes));
    if (!out) {
        failRecording("couldNotWrite", path(), "failed while writing samples");
    }
}

void RawWriter::close() {
    out.close();
    if (!out) {
        failRecording("couldNotWrite", path(), "failed while completing it");
    }
    writeSidecar(true);
}

void RawWriter::startTimeChanged() { writeSidecar(false); }

void RawWriter::writeSidecar(bool withCount) {
    RawSidecar sidecar;
    sidecar.format = format();
    if (withCount) {
        sidecar.samples = samplesWritten();
        sidecar.gaps = gaps();
    }
    const std::string sidecarPath = RawSidecar::pathFor(path());
    std::ofstream file(fileSystemPath(sidecarPath), std::ios::binary | std::ios::trunc);
    file << sidecar.toText();
    file.close();
    if (!file) {
        failRecording("couldNotWrite", path(), "could not write its sidecar '" + sidecarPath + "'");
    }
}

} // namespace tovanrecording
