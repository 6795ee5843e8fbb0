#include "CsvText.hpp"
#include "FilePaths.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/SampleConversion.hpp>
#include <tovanrecording/formats/CsvWriter.hpp>

#include <vector>

namespace tovanrecording {

CsvWriter::CsvWriter(std::string path, const RecordingFormat& format)
    : RecordingWriter(std::move(path), format) {
    out.open(fileSystemPath(this->path()), std::ios::binary | std::ios::trunc);
    if (!out) {
        failRecording("couldNotCreate", this->path(), "could not be created for writing");
    }
    for (unsigned int channel = 1; channel <= format.channels; ++channel) {
        text += (channel == 1 ? "channel" : ",channel") + std::to_string(channel);
    }
    text += '\n';
    out << text;
    check("writing its header");
}

CsvWriter::~CsvWriter() {
    if (!isFinished()) {
        out.close();
    }
}

void CsvWriter::writeFrames(const void* samples, std::size_t frames) {
    const unsigned int channels = format().channels;
    const std::size_t count = frames * channels;
    std::vector<double> values(count);
    convertSamples(samples, format().sampleFormat, values.data(), SampleFormat::FLOAT64, count);
    text.clear();
    for (std::size_t i = 0; i < count; ++i) {
        appendCsvNumber(text, values[i]);
        text += (i + 1) % channels == 0 ? '\n' : ',';
    }
    out << text;
    check("writing samples");
}

void CsvWriter::close() {
    out.flush();
    check("completing it");
    out.close();
    check("closing it");
}

void CsvWriter::check(const char* doing) {
    if (!out) {
        failRecording("couldNotWrite", path(), std::string("failed while ") + doing);
    }
}

} // namespace tovanrecording
