#pragma once

#include <tovanrecording/RecordingReader.hpp>
#include <tovanrecording/formats/CsvLines.hpp>

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace tovanrecording {

// Reads a CSV recording: lines of comma-separated numbers, one column per channel, optionally
// under a header row of names (a first line none of whose fields is a number). Fields may be
// surrounded by blanks; lines end in LF, CR or CR LF; a UTF-8 byte order mark at the start is
// skipped; blank lines are skipped. Reads as float64, with no sample rate or start time. Memory
// stays within one line of at most LONGEST_LINE bytes and one row of at most MOST_COLUMNS
// numbers, whatever the file holds. Each of these is "tovan:recording:corruptFile" naming the
// line and, where there is one, the column: an empty file, a first row of numbers and names
// mixed, a field that is not a number, a row with another number of fields than the first, a
// line longer than LONGEST_LINE or a first row of more than MOST_COLUMNS fields.
class CsvReader : public RecordingReader {
public:
    static constexpr std::size_t LONGEST_LINE = 4 * 1024 * 1024;
    static constexpr unsigned int MOST_COLUMNS = 65535;

    // in: the file's text, from its start; path names it in errors.
    CsvReader(std::unique_ptr<std::istream> in, std::string path);

protected:
    std::size_t readFrames(void* samples, std::size_t frames) override;

private:
    // What the first line that is not blank tells, and the lines after it.
    struct FirstLine {
        RecordingFormat format;
        std::vector<double> numbers; // empty for a header row
        CsvLines lines;
    };

    CsvReader(std::unique_ptr<std::istream>&& in, FirstLine first, std::string path);
    static FirstLine readFirstLine(std::istream& in, const std::string& path);
    bool nextRow(double* row);

    std::unique_ptr<std::istream> in;
    CsvLines lines;
    std::vector<double> pendingRow; // the first line's numbers, when it was not a header
    std::string line;
};

} // namespace tovanrecording
