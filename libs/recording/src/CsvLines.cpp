/*
 * Splits a byte stream into lines through one fixed buffer. next() takes its bytes from get(),
 * which relies on peek(), and peek() calls fill() once the buffer is used up, so a line may
 * straddle pieces.
 */
#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/formats/CsvLines.hpp>

#include <cstring>
#include <utility>

namespace tovanrecording {

namespace {
constexpr std::size_t PIECE_BYTES = 65536;
} // namespace

CsvLines::CsvLines(std::istream& in, std::string path, std::size_t longestLine)
    : in(&in), path(std::move(path)), longestLine(longestLine), piece(PIECE_BYTES) {}

bool CsvLines::fill() {
    if (in->bad()) {
        return false;
    }
    in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (in->bad()) {
        failRecording("couldNotRead", path,
                      "could not be read past line " + std::to_string(number));
    }
    at = 0;
    // A short last read sets failbit but not badbit, so its bytes still count; the read after it
    // gets 0, which means the end.
    end = static_cast<std::size_t>(in->gcount());
    return end > 0;
}

int CsvLines::peek() {
    if (at == end && !fill()) {
        return -1;
    }
    // Unsigned, so that byte 0xFF gives 255 and not the -1 of the end.
    return static_cast<unsigned char>(piece[at]);
}

int CsvLines::get() {
    const int c = peek();
    if (c >= 0) {
        ++at;
    }
    return c;
}

// The first piece holds the whole mark, unless the text is shorter than it: a read takes as
// many bytes as asked for, or all up to the end.
void CsvLines::skipByteOrderMark() {
    static const char MARK[] = "\xEF\xBB\xBF";
    if (fill() && end >= 3 && std::memcmp(piece.data(), MARK, 3) == 0) {
        at = 3;
    }
}

bool CsvLines::next(std::string& line) {
    line.clear();
    if (!started) {
        started = true;
        skipByteOrderMark();
    }
    int c = get();
    // A final line ending starts no further line: "a\n" gives "a", then false.
    if (c < 0) {
        return false;
    }
    ++number;
    while (c >= 0 && c != '\n' && c != '\r') {
        // Checked before the append: with a bound of 4, "abcd" passes and "abcde" fails at the
        // "e".
        if (line.size() == longestLine) {
            failRecording("corruptFile", path,
                          "has a line longer than " + std::to_string(longestLine) +
                              " bytes: line " + std::to_string(number) + " goes on past column " +
                              std::to_string(longestLine));
        }
        line.push_back(static_cast<char>(c));
        c = get();
    }
    // peek() may refill here, so a CR LF split between two pieces still ends one line.
    if (c == '\r' && peek() == '\n') {
        get();
    }
    return true;
}

} // namespace tovanrecording
