#include "CsvText.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/formats/CsvReader.hpp>

#include <algorithm>
#include <utility>

namespace tovanrecording {

namespace {

constexpr unsigned int MOST_COLUMNS = 65535;

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The line's numbers, or false at its first field that is not one.
bool numbersOf(const std::vector<std::string_view>& fields, std::vector<double>& numbers) {
    numbers.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!parseCsvNumber(fields[i], numbers[i])) {
            return false;
        }
    }
    return true;
}

// At most 40 characters of a field, control characters shown as '?', for a message: a NUL would
// end the message's C string.
std::string shown(std::string_view field) {
    std::string text(field.substr(0, 40));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return text;
}

} // namespace

// The first line is read before the base is built, since it gives the channel count; the stream
// is bound by reference until then, never moved from.
CsvReader::CsvReader(std::unique_ptr<std::istream> input, std::string path)
    : CsvReader(std::move(input), readFirstLine(*input, path), path) {}

CsvReader::CsvReader(std::unique_ptr<std::istream>&& input, FirstLine first, std::string path)
    : RecordingReader(std::move(path), first.format), in(std::move(input)),
      pendingRow(std::move(first.numbers)), lineNumber(first.lineNumber) {}

CsvReader::FirstLine CsvReader::readFirstLine(std::istream& in, const std::string& path) {
    std::string line;
    unsigned long long lineNumber = 0;
    bool any = false;
    while (std::getline(in, line)) {
        ++lineNumber;
        any = true;
        if (!isBlank(line)) {
            break;
        }
    }
    if (!any) {
        failRecording("corruptFile", path, "is empty: a CSV recording has at least a header row");
    }
    if (isBlank(line)) {
        failRecording("corruptFile", path, "holds only blank lines");
    }
    const std::vector<std::string_view> fields = csvFields(line);
    if (fields.size() > MOST_COLUMNS) {
        failRecording("corruptFile", path,
                      "has " + std::to_string(fields.size()) + " columns on line " +
                          std::to_string(lineNumber) + ", more than " +
                          std::to_string(MOST_COLUMNS));
    }
    FirstLine first{RecordingFormat{}, {}, lineNumber};
    if (!numbersOf(fields, first.numbers)) {
        first.numbers.clear(); // a header row: its names are not kept
    }
    first.format.sampleFormat = SampleFormat::FLOAT64;
    first.format.channels = static_cast<unsigned int>(fields.size());
    return first;
}

std::size_t CsvReader::readFrames(void* samples, std::size_t frames) {
    double* const out = static_cast<double*>(samples);
    const unsigned int channels = format().channels;
    std::size_t done = 0;
    while (done < frames && nextRow(out + done * channels)) {
        ++done;
    }
    return done;
}

bool CsvReader::nextRow(double* row) {
    const unsigned int channels = format().channels;
    if (!pendingRow.empty()) {
        std::copy(pendingRow.begin(), pendingRow.end(), row);
        pendingRow.clear();
        return true;
    }
    while (std::getline(*in, line)) {
        ++lineNumber;
        if (isBlank(line)) {
            continue;
        }
        const std::vector<std::string_view> fields = csvFields(line);
        const std::string where = "line " + std::to_string(lineNumber);
        if (fields.size() != channels) {
            failRecording("corruptFile", path(),
                          "has " + std::to_string(fields.size()) + " fields on " + where +
                              " where the first line has " + std::to_string(channels));
        }
        for (unsigned int i = 0; i < channels; ++i) {
            if (!parseCsvNumber(fields[i], row[i])) {
                failRecording("corruptFile", path(),
                              "has '" + shown(fields[i]) + "' on " + where +
                                  ", which is not a number");
            }
        }
        return true;
    }
    if (in->bad()) {
        failRecording("couldNotRead", path(),
                      "could not be read past line " + std::to_string(lineNumber));
    }
    return false;
}

} // namespace tovanrecording
