#include "CsvText.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/formats/CsvReader.hpp>

#include <algorithm>
#include <utility>

namespace tovanrecording {

namespace {

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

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

std::string place(unsigned long long line, std::size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

[[noreturn]] void notANumber(const std::string& path, std::string_view field,
                             unsigned long long line, std::size_t column, const char* why) {
    failRecording("corruptFile", path,
                  "has '" + shown(field) + "' on " + place(line, column) +
                      ", which is not a number" + why);
}

// The fields of one line, one after the other, without a vector of them: a line of commas costs
// nothing more than the line.
class Fields {
public:
    explicit Fields(std::string_view line) : line(line) {}

    // The next field, trimmed; false after the last.
    bool next(std::string_view& field) {
        if (done) {
            return false;
        }
        const std::size_t comma = line.find(',', start);
        field = trimmedCsvField(line.substr(start, comma - start));
        done = comma == std::string_view::npos;
        start = comma + 1;
        ++count;
        return true;
    }
    // The fields returned so far: the column of the last one.
    std::size_t column() const { return count; }

private:
    std::string_view line;
    std::size_t start = 0;
    std::size_t count = 0;
    bool done = false;
};

} // namespace

// The first line is read before the base is built, since it gives the channel count; the stream
// is bound by reference until then, never moved from.
CsvReader::CsvReader(std::unique_ptr<std::istream> input, std::string path)
    : CsvReader(std::move(input), readFirstLine(*input, path), path) {}

CsvReader::CsvReader(std::unique_ptr<std::istream>&& input, FirstLine first, std::string path)
    : RecordingReader(std::move(path), first.format), in(std::move(input)),
      lines(std::move(first.lines)), pendingRow(std::move(first.numbers)) {}

// A first row is a header only when none of its fields is a number: a row with a typo among
// numbers is an error, never a header that silently takes a row of samples with it.
CsvReader::FirstLine CsvReader::readFirstLine(std::istream& in, const std::string& path) {
    FirstLine first{RecordingFormat{}, {}, CsvLines(in, path, LONGEST_LINE)};
    std::string line;
    bool any = false;
    while (first.lines.next(line)) {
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
    const unsigned long long lineNumber = first.lines.lineNumber();
    Fields fields(line);
    std::string_view field;
    std::string_view firstName;
    std::size_t names = 0;
    std::size_t firstNameColumn = 0;
    while (fields.next(field)) {
        if (fields.column() > MOST_COLUMNS) {
            failRecording("corruptFile", path,
                          "has more than " + std::to_string(MOST_COLUMNS) + " columns on line " +
                              std::to_string(lineNumber));
        }
        double value = 0.0;
        if (parseCsvNumber(field, value)) {
            first.numbers.push_back(value);
        } else if (names++ == 0) {
            firstName = field;
            firstNameColumn = fields.column();
        }
    }
    const std::size_t columns = fields.column();
    if (names == columns) {
        first.numbers.clear(); // a header row: its names are not kept
    } else if (names > 0) {
        notANumber(path, firstName, lineNumber, firstNameColumn,
                   ", while other fields of the row are (a header row holds no numbers)");
    }
    first.format.sampleFormat = SampleFormat::FLOAT64;
    first.format.channels = static_cast<unsigned int>(columns);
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
    while (lines.next(line)) {
        if (isBlank(line)) {
            continue;
        }
        const unsigned long long number = lines.lineNumber();
        Fields fields(line);
        std::string_view field;
        while (fields.next(field)) {
            const std::size_t column = fields.column();
            if (column > channels) {
                failRecording("corruptFile", path(),
                              "has more fields on line " + std::to_string(number) + " than the " +
                                  std::to_string(channels) + " of its first row: column " +
                                  std::to_string(column) + " is one too many");
            }
            if (!parseCsvNumber(field, row[column - 1])) {
                notANumber(path(), field, number, column, "");
            }
        }
        if (fields.column() < channels) {
            failRecording("corruptFile", path(),
                          "has " + std::to_string(fields.column()) + " fields on line " +
                              std::to_string(number) + " where the first line has " +
                              std::to_string(channels) + ", so column " +
                              std::to_string(fields.column() + 1) + " is missing");
        }
        return true;
    }
    return false;
}

} // namespace tovanrecording
