#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace tovanrecording {

// The lines of a CSV text, read in pieces so that no line costs more memory than the longest one
// allowed: a line ends at LF, CR or CR LF, or at the end of the text; a UTF-8 byte order mark
// before the first line is skipped. A line longer than longestLine bytes is
// "tovan:recording:corruptFile" naming its line and the column where it passed the bound, and a
// stream that fails is "tovan:recording:couldNotRead"; both name path. The stream is borrowed:
// it must outlive this reader, which may be moved.
class CsvLines {
public:
    CsvLines(std::istream& in, std::string path, std::size_t longestLine);

    // The next line without its ending; false at the end of the text.
    bool next(std::string& line);
    // The number of the line that next() returned last, from 1.
    unsigned long long lineNumber() const { return number; }

private:
    // The next byte, or -1 at the end; peek() leaves it to be read.
    int get();
    int peek();
    bool fill();
    void skipByteOrderMark();

    std::istream* in;
    std::string path;
    std::size_t longestLine;
    std::vector<char> piece;
    std::size_t at = 0;
    std::size_t end = 0;
    unsigned long long number = 0;
    bool started = false;
};

} // namespace tovanrecording
