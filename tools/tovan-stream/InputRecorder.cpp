/*
 * Turns the samples of a run into a recording through one writer, which begin() creates once the
 * format is settled. formatFor() takes the format from the device's properties and the options,
 * with a default for whatever is absent or unusable. The observe methods use the writer unchecked,
 * so begin() must have succeeded before them; keepUp() and finish() also work without a writer.
 * finish() completes the recording and then reads the figures back from the writer.
 */
#include "InputRecorder.hpp"

#include <bravok/BkException.hpp>
#include <tovanrecording/Recordings.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <utility>

namespace tovanstream {

namespace {

// A count above this is not clamped: "65536" leaves the format at 1 channel.
constexpr unsigned long MOST_CHANNELS = 65535;

// The property's text from the device, else from the options; null when neither names it.
const std::string* said(const InputRecorder::Properties& deviceProperties,
                        const InputRecorder::Properties& options, const std::string& name) {
    // The first map that holds the name wins, even when its text later proves unusable: a device
    // SampleRate of "abc" beside an option of "44100" gives the default 48000. The pointer
    // returned is into that map and lasts no longer than its entry.
    for (const InputRecorder::Properties* const where : {&deviceProperties, &options}) {
        const auto found = where->find(name);
        if (found != where->end()) {
            return &found->second;
        }
    }
    return nullptr;
}

// `end` is where strtod or strtoul stopped, so "48000Hz" fails at the H. Empty text needs its own
// test because parsing stops at its terminator, and blanks need theirs because both functions skip
// leading ones.
bool isPlainNumber(const std::string& text, const char* end) {
    return !text.empty() && *end == '\0' && text.find_first_of(" \t\n") == std::string::npos;
}

// The time of the buffer's first sample on the system clock, where the buffer says one that
// can be taken there.
std::optional<long long> systemTimeOf(const tovandevkit::SampleDescription& description) {
    switch (description.firstSampleClock) {
    case tovandevkit::SampleClock::SYSTEM:
        return description.firstSampleTime;
    case tovandevkit::SampleClock::HOST_MONOTONIC: {
        // The sample's age on the steady clock is taken off the system time now. With a steady
        // time of 5000, a first sample at 4800 and a system time of 1000000, the age is 200 and
        // the result 999800.
        const long long steadyNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count();
        return tovanrecording::nanosecondsNow() - (steadyNow - description.firstSampleTime);
    }
    case tovandevkit::SampleClock::DEVICE:
    case tovandevkit::SampleClock::UNKNOWN:
        break;
    }
    return std::nullopt;
}

} // namespace

InputRecorder::InputRecorder(std::string path, Properties options, unsigned long long sampleBound,
                             tovanrecording::CsvLayout layout, std::string streamType)
    : path(std::move(path)), options(std::move(options)), sampleBound(sampleBound),
      layout(std::move(layout)), streamType(std::move(streamType)) {}

tovanrecording::RecordingFormat InputRecorder::formatFor(const Properties& deviceProperties,
                                                         const Properties& options) {
    tovanrecording::RecordingFormat format;
    format.sampleFormat = tovanrecording::SampleFormat::FLOAT64;
    format.sampleRate = DEFAULT_SAMPLE_RATE;
    format.channels = 1;
    if (const std::string* text = said(deviceProperties, options, "SampleFormat")) {
        // Parsed into a copy, so a failed parse cannot disturb the default.
        tovanrecording::SampleFormat named = format.sampleFormat;
        if (tovanrecording::parseSampleFormat(*text, named)) {
            format.sampleFormat = named;
        }
    }
    if (const std::string* text = said(deviceProperties, options, "SampleRate")) {
        char* end = nullptr;
        const double rate = std::strtod(text->c_str(), &end);
        // strtod accepts "inf" and "nan" and turns "1e999" into infinity, hence the finite test
        // beside the sign test.
        if (isPlainNumber(*text, end) && std::isfinite(rate) && rate > 0.0) {
            format.sampleRate = rate;
        }
    }
    if (const std::string* text = said(deviceProperties, options, "Channels")) {
        char* end = nullptr;
        // strtoul reports overflow through errno but never clears it, so an older error would
        // reject a good number.
        errno = 0;
        const unsigned long channels = std::strtoul(text->c_str(), &end, 10);
        // strtoul negates text with a minus into the unsigned range, where it could land on a
        // valid count, so the sign is refused outright. isPlainNumber() comes first: it ensures
        // that there is a first character and that it is no blank.
        if (isPlainNumber(*text, end) && errno == 0 && (*text)[0] != '-' && channels >= 1 &&
            channels <= MOST_CHANNELS) {
            format.channels = static_cast<unsigned int>(channels);
        }
    }
    return format;
}

void InputRecorder::begin(const Properties& deviceProperties) {
    const tovanrecording::RecordingFormat format = formatFor(deviceProperties, options);
    // The bound counts single values, not frames: 1000 with 3 channels leaves 1 over and is
    // refused, while 0 (no bound) passes. The check precedes the writer, so a refused run creates
    // no file.
    if (sampleBound % format.channels != 0) {
        const std::string message =
            "--samples " + std::to_string(sampleBound) + " would end the recording '" + path +
            "' inside a frame of " + std::to_string(format.channels) +
            " channels: give a multiple of " + std::to_string(format.channels) + ".";
        throw bravok::BkException("tovan:stream:samplesNotWholeFrames", message.c_str());
    }
    writer = path == "-" ? tovanrecording::createRecording(std::cout, "standard output",
                                                           "." + streamType, format, layout)
                         : tovanrecording::createRecording(path, format, layout,
                                                           tovanrecording::FormatFit::NEAREST);
}

void InputRecorder::observe(const SampleView& samples) {
    writer->write(samples.values(), samples.count(), samples.elementType());
}

void InputRecorder::observeDescribed(const SampleView& samples,
                                     const tovandevkit::SampleDescription* description) {
    if (description != nullptr) {
        // Only a buffer that arrives before anything is written can set the start; later times are
        // ignored.
        if (writer->samplesWritten() == 0) {
            if (const std::optional<long long> start = systemTimeOf(*description)) {
                writer->setStartTime(*start);
            }
        }
        // The gap is marked before this buffer's samples are written, because it lies between them
        // and the earlier ones. The unknown marker becomes an empty optional, so it is not taken
        // for a real count.
        if (description->gapBefore) {
            const bool known =
                description->lostCount != tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN;
            writer->markGap(known ? std::optional<unsigned long long>(description->lostCount)
                                  : std::nullopt);
        }
    }
    observe(samples);
}

void InputRecorder::keepUp() {
    if (writer) {
        writer->writeDue();
    }
}

FileFigures InputRecorder::finish() {
    FileFigures figures;
    figures.path = path;
    // Without a writer, only the path is filled in.
    if (!writer) {
        return figures;
    }
    // An error thrown here leaves the caller without figures, so figures from a writer describe a
    // completed recording.
    writer->finish();
    const tovanrecording::RecordingFormat& format = writer->format();
    figures.samples = writer->samplesWritten();
    figures.sampleFormat = tovanrecording::sampleFormatName(format.sampleFormat);
    figures.fileFormat = writer->encoding();
    figures.exact = writer->holdsExactly();
    figures.sampleRate = format.sampleRate;
    figures.channels = format.channels;
    const tovanrecording::RecordingGaps& gaps = writer->gaps();
    figures.gaps = gaps.count;
    figures.lostSamples = gaps.lostSamples;
    figures.gapsOfUnknownSize = gaps.ofUnknownSize;
    return figures;
}

} // namespace tovanstream
