/*
 * Writes samples as plain little-endian bytes, to a file with a JSON sidecar beside it or to a
 * caller's stream without one. The sidecar is written when the file is opened, again if the start
 * time changes, and a last time by close, which adds the sample count and the gaps. A sidecar
 * without a count therefore belongs to a recording that was not closed, or not successfully.
 * Failures of the data stream go through check, which throws.
 */
#include "ByteOrder.hpp"
#include "FilePaths.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/formats/RawSidecar.hpp>
#include <tovanrecording/formats/RawWriter.hpp>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tovanrecording {

RawWriter::RawWriter(std::string path, const RecordingFormat& format)
    : RecordingWriter(std::move(path), format), out(&file), hasSidecar(true) {
    errno = 0;
    file.open(fileSystemPath(this->path()), std::ios::binary | std::ios::trunc);
    if (!file) {
        failRecording("couldNotCreate", this->path(),
                      withSystemReason("could not be created for writing", errno));
    }
    writeSidecar(false);
}

RawWriter::RawWriter(std::ostream& stream, std::string name, const RecordingFormat& format)
    : RecordingWriter(std::move(name), format), out(&stream), hasSidecar(false) {}

RawWriter::~RawWriter() {
    // After finish there is nothing left to do, even if its close failed, since the writer is
    // marked finished before close runs. Otherwise the data is still closed and its count written,
    // but an exception must not leave a destructor.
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
        // The caller's samples are const, so a copy is swapped, in a buffer that later calls use
        // again.
        std::memcpy(swapped.data(), samples, swapped.size());
        swapSampleBytes(swapped.data(), count, sampleBytes);
        bytes = reinterpret_cast<const char*>(swapped.data());
    }
    errno = 0;
    out->write(bytes, static_cast<std::streamsize>(count * sampleBytes));
    check("writing samples");
}

void RawWriter::close() {
    errno = 0;
    out->flush();
    check("completing it");
    // A caller's stream is flushed but not closed.
    if (!hasSidecar) {
        return;
    }
    file.close();
    check("completing it");
    // Comes last, so that the count reaches the sidecar only after the data was flushed and closed
    // without an error.
    writeSidecar(true);
}

// errno is read at once: the stream's failed write set it, and nothing else ran since.
void RawWriter::check(const char* doing) {
    if (!*out) {
        const int error = errno;
        failRecording("couldNotWrite", path(),
                      withSystemReason(std::string("failed while ") + doing, error));
    }
}

// A stream's recording has no sidecar: its name ("standard output") is no file to write one by.
void RawWriter::startTimeChanged() {
    // The base class calls this only before the first sample, so leaving out the count loses
    // nothing.
    if (hasSidecar) {
        writeSidecar(false);
    }
}

void RawWriter::writeSidecar(bool withCount) {
    RawSidecar sidecar;
    sidecar.format = format();
    if (withCount) {
        sidecar.samples = samplesWritten();
        sidecar.gaps = gaps();
    }
    const std::string sidecarPath = RawSidecar::pathFor(path());
    errno = 0;
    // Each call replaces the whole sidecar rather than changing it in place.
    std::ofstream sidecarFile(fileSystemPath(sidecarPath), std::ios::binary | std::ios::trunc);
    sidecarFile << sidecar.toText();
    // Closed before the test below, because a small text may stay in the buffer until then and
    // fail only when it is flushed.
    sidecarFile.close();
    if (!sidecarFile) {
        // Saved before the message is put together, as building strings may change errno.
        const int error = errno;
        failRecording("couldNotWrite", path(),
                      withSystemReason("could not write its sidecar '" + sidecarPath + "'", error));
    }
}

} // namespace tovanrecording
