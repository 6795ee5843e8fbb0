/*
 * Writes a recording as CSV text, one line per frame after a header line, to a file of its own or
 * to a stream of the caller's. Both constructors end in writeHeader, which checks the layout and
 * settles the time column before the first frame comes. Each writeFrames call then builds its
 * lines in the shared text buffer and sends them through out, which points at either the file or
 * the given stream. Stream failures are turned into exceptions by check, so errno is cleared
 * before the output it reports on.
 */
#include "CsvText.hpp"
#include "FilePaths.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/SampleConversion.hpp>
#include <tovanrecording/formats/CsvWriter.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace tovanrecording {

namespace {

// A name that the CSV reader gives back as the same single field of a header.
bool isHeaderName(const std::string& name) {
    double ignored = 0.0;
    // from_chars reads "inf" and "nan" as numbers too, so those are refused as names just like
    // "12".
    return !name.empty() && name.find_first_of(",\"\r\n") == std::string::npos &&
           name.front() != ' ' && name.back() != ' ' && !parseCsvNumber(name, ignored);
}

} // namespace

CsvWriter::CsvWriter(std::string path, const RecordingFormat& format, const CsvLayout& layout)
    : RecordingWriter(std::move(path), format), out(&file) {
    // Cleared so that an older error is not given as the reason: withSystemReason adds nothing for
    // 0.
    errno = 0;
    // The parameter path was moved from in the initializer list, so the name is taken from the
    // base class.
    file.open(fileSystemPath(this->path()), std::ios::binary | std::ios::trunc);
    if (!file) {
        failRecording("couldNotCreate", this->path(),
                      withSystemReason("could not be created for writing", errno));
    }
    writeHeader(layout);
}

CsvWriter::CsvWriter(std::ostream& stream, std::string name, const RecordingFormat& format,
                     const CsvLayout& layout)
    : RecordingWriter(std::move(name), format), out(&stream) {
    writeHeader(layout);
}

CsvWriter::~CsvWriter() {
    // A writer that was not finished keeps the lines written so far. The result of this close is
    // not looked at, so a failure here goes unreported.
    if (!isFinished() && file.is_open()) {
        file.close();
    }
}

void CsvWriter::writeHeader(const CsvLayout& layout) {
    const unsigned int channels = format().channels;
    if (!layout.channelNames.empty() && layout.channelNames.size() != channels) {
        failRecording("badFormat", path(),
                      "has " + std::to_string(channels) +
                          (channels == 1 ? " channel" : " channels") + ", but " +
                          std::to_string(layout.channelNames.size()) + " names were given");
    }
    for (const std::string& name : layout.channelNames) {
        if (!isHeaderName(name)) {
            failRecording("badFormat", path(),
                          "cannot name a channel '" + name +
                              "': a name is not empty, not a number, and holds no comma, "
                              "quote or line break");
        }
    }
    timeColumn = layout.timeColumn;
    if (timeColumn) {
        const double rate = format().sampleRate;
        // The logarithm below needs a finite rate above 0, and the negated comparison catches NaN
        // as well. For 48000 it is about 4.68, rounded up to 5, so times get at most 8 decimals;
        // the clamp keeps very low and very high rates within 0 to 15.
        if (!(rate > 0.0) || !std::isfinite(rate)) {
            failRecording("badFormat", path(), "needs a sample rate above 0 for its time column");
        }
        // At most three decimals more than the rate's digits: a hundredth of a frame's time.
        timeDecimals = std::clamp(static_cast<int>(std::ceil(std::log10(rate))) + 3, 0, 15);
        text = "time,";
    }
    // Counted from 1 for the default names: two channels with a time column give
    // "time,channel1,channel2".
    for (unsigned int channel = 1; channel <= channels; ++channel) {
        text += channel == 1 ? "" : ",";
        text += layout.channelNames.empty() ? "channel" + std::to_string(channel)
                                            : layout.channelNames[channel - 1];
    }
    text += '\n';
    errno = 0;
    *out << text;
    check("writing its header");
}

// The shortest text that reads back as the time (1/8000 s is "0.000125"), unless that takes more
// than timeDecimals decimals (1/48000 s), when it is rounded to them.
void CsvWriter::appendTime(unsigned long long frame) {
    // Fixed notation writes out every place of a double, and the largest has 309 digits before its
    // point.
    char digits[400];
    // Divided anew for each frame rather than summed up, so rounding errors do not grow along the
    // recording.
    const double seconds = static_cast<double>(frame) / format().sampleRate;
    std::to_chars_result result =
        std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed);
    const std::string_view shortest(digits, static_cast<std::size_t>(result.ptr - digits));
    const std::size_t point = shortest.find('.');
    // A whole second has no point and stays as it is, such as "1". At 48000 Hz frame 24 stays
    // "0.0005", while frame 1 would need more than 8 decimals and becomes "0.00002083".
    if (point != std::string_view::npos &&
        shortest.size() - point - 1 > static_cast<std::size_t>(timeDecimals)) {
        result = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed,
                               timeDecimals);
    }
    text.append(digits, result.ptr);
    text += ',';
}

void CsvWriter::writeFrames(const void* samples, std::size_t frameCount) {
    const unsigned int channels = format().channels;
    const std::size_t count = frameCount * channels;
    std::vector<double> values(count);
    // The samples come in the recording's own format and are widened to double, so one number
    // routine serves all formats.
    convertSamples(samples, format().sampleFormat, values.data(), SampleFormat::FLOAT64, count);
    // The buffer still holds the header or the lines of the previous call, which would otherwise
    // be written again.
    text.clear();
    for (std::size_t i = 0; i < count; ++i) {
        // The first sample of a frame starts its line. The frame counter is a member, so the times
        // run on across calls.
        if (timeColumn && i % channels == 0) {
            appendTime(frames++);
        }
        appendCsvNumber(text, values[i]);
        text += (i + 1) % channels == 0 ? '\n' : ',';
    }
    errno = 0;
    *out << text;
    check("writing samples");
}

void CsvWriter::close() {
    errno = 0;
    // Buffered text may fail to be written only now, so the flush is checked before the recording
    // counts as complete.
    out->flush();
    check("completing it");
    // False for a caller's stream, which is flushed but left open. For a file, out points at it,
    // so the check sees a failed close too.
    if (file.is_open()) {
        file.close();
        check("closing it");
    }
}

// errno is read at once: the stream's failed write set it, and nothing else ran since.
void CsvWriter::check(const char* doing) {
    if (!*out) {
        const int error = errno;
        failRecording("couldNotWrite", path(),
                      withSystemReason(std::string("failed while ") + doing, error));
    }
}

} // namespace tovanrecording
