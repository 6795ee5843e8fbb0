#include "InputRecorder.hpp"

#include <tovanrecording/Recordings.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace tovanstream {

namespace {

constexpr unsigned long MOST_CHANNELS = 65535;

// The property's text from the device, else from the options; null when neither names it.
const std::string* said(const InputRecorder::Properties& deviceProperties,
                        const InputRecorder::Properties& options, const std::string& name) {
    for (const InputRecorder::Properties* const where : {&deviceProperties, &options}) {
        const auto found = where->find(name);
        if (found != where->end()) {
            return &found->second;
        }
    }
    return nullptr;
}

bool isPlainNumber(const std::string& text, const char* end) {
    return !text.empty() && *end == '\0' && text.find_first_of(" \t\n") == std::string::npos;
}

} // namespace

InputRecorder::InputRecorder(std::string path, Properties options, tovanrecording::CsvLayout layout,
                             std::string streamType)
    : path(std::move(path)), options(std::move(options)), layout(std::move(layout)),
      streamType(std::move(streamType)) {}

tovanrecording::RecordingFormat InputRecorder::formatFor(const Properties& deviceProperties,
                                                         const Properties& options) {
    tovanrecording::RecordingFormat format;
    format.sampleFormat = tovanrecording::SampleFormat::FLOAT64;
    format.sampleRate = DEFAULT_SAMPLE_RATE;
    format.channels = 1;
    if (const std::string* text = said(deviceProperties, options, "SampleFormat")) {
        tovanrecording::SampleFormat named = format.sampleFormat;
        if (tovanrecording::parseSampleFormat(*text, named)) {
            format.sampleFormat = named;
        }
    }
    if (const std::string* text = said(deviceProperties, options, "SampleRate")) {
        char* end = nullptr;
        const double rate = std::strtod(text->c_str(), &end);
        if (isPlainNumber(*text, end) && std::isfinite(rate) && rate > 0.0) {
            format.sampleRate = rate;
        }
    }
    if (const std::string* text = said(deviceProperties, options, "Channels")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long channels = std::strtoul(text->c_str(), &end, 10);
        if (isPlainNumber(*text, end) && errno == 0 && (*text)[0] != '-' && channels >= 1 &&
            channels <= MOST_CHANNELS) {
            format.channels = static_cast<unsigned int>(channels);
        }
    }
    return format;
}

void InputRecorder::begin(const Properties& deviceProperties) {
    const tovanrecording::RecordingFormat format = formatFor(deviceProperties, options);
    writer = path == "-" ? tovanrecording::createRecording(std::cout, "standard output",
                                                           "." + streamType, format, layout)
                         : tovanrecording::createRecording(path, format, layout);
}

void InputRecorder::observe(const std::vector<double>& samples) {
    writer->write(samples.data(), samples.size(), tovanrecording::SampleFormat::FLOAT64);
}

FileFigures InputRecorder::finish() {
    FileFigures figures;
    figures.path = path;
    if (!writer) {
        return figures;
    }
    writer->finish();
    const tovanrecording::RecordingFormat& format = writer->format();
    figures.samples = writer->samplesWritten();
    figures.sampleFormat = tovanrecording::sampleFormatName(format.sampleFormat);
    figures.sampleRate = format.sampleRate;
    figures.channels = format.channels;
    return figures;
}

} // namespace tovanstream
