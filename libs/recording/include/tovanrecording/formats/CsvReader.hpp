#pragma once

#include <tovanrecording/RecordingReader.hpp>

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace tovanrecording {

// Reads a CSV recording: lines of comma-separated numbers, one column per channel, optionally
// under a header row of names (a first line with a field that is not a number). Fields may be
// surrounded by blanks; lines may end in CR LF; blank lines are skipped. Reads as float64, with no
// sample rate or start time. An empty file is "tovan:recording:corruptFile"; a line that does
// not parse, or has another number of fields than the first, is "tovan:recording:corruptFile"
// naming its line number.
class CsvReader : public RecordingReader {
public:
    // in: the file's text, from its start; path names it in errors.
    CsvReader(std::unique_ptr<std::istream> in, std::string path);

protected:
    std::size_t readFrames(void* samples, std::size_t frames) override;

private:
    // What the first line that is not blank tells.
    struct FirstLine {
        RecordingFormat format;
        std::vector<double> numbers; // empty for a header row
        unsigned long long lineNumber;
    };

    CsvReader(std::unique_ptr<std::istream>&& in, FirstLine first, std::string path);
    static FirstLine readFirstLine(std::istream& in, const std::string& path);
    bool nextRow(double* row);

    std::unique_ptr<std::istream> in;
    std::vector<double> pendingRow; // the first line's numbers, when it was not a header
    unsigned long long lineNumber = 0;
    std::string line;
};

} // namespace tovanrecording
