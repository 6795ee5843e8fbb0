#include "framing/LineDecoder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tovansamples::framing {

using tovandevkit::ElementType;

namespace {

constexpr std::size_t CHUNK_BYTES = 16384;
constexpr std::size_t SHOWN_BYTES = 40;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isMark(char c) { return c == ',' || c == ';'; }
bool isSeparator(char c) { return isBlank(c) || isMark(c); }

std::size_t skipBlanks(std::string_view line, std::size_t at) {
    while (at < line.size() && isBlank(line[at])) {
        ++at;
    }
    return at;
}

std::string shortened(std::string_view line) {
    std::string shown(line.substr(0, SHOWN_BYTES));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            c = '?';
        }
    }
    return line.size() > SHOWN_BYTES ? shown + "..." : shown;
}

void noteMalformed(DecodeReport& report, std::string_view line) {
    if (report.malformedLines == 0) {
        report.firstMalformed = shortened(line);
    }
    ++report.malformedLines;
}

template <typename T>
bool parseInteger(std::string_view token, double& value) {
    long long parsed = 0;
    const char* const end = token.data() + token.size();
    const auto result = std::from_chars(token.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end || parsed < std::numeric_limits<T>::min() ||
        parsed > std::numeric_limits<T>::max()) {
        return false;
    }
    value = static_cast<double>(parsed);
    return true;
}

} // namespace

std::size_t LineDecoder::maxLineBytes(unsigned int channels) {
    return std::max(SHORTEST_LINE_LIMIT, LINE_BYTES_A_CHANNEL * channels);
}

LineDecoder::LineDecoder(const SampleLayout& layout, std::size_t bufferSamples)
    : layout(layout), limit(bufferSamples), lineLimit(maxLineBytes(layout.channels)) {
    row.reserve(layout.channels);
}

const std::vector<ByteRoom>& LineDecoder::rooms() {
    room.clear();
    const std::size_t size = wanted();
    if (size > 0) {
        room.push_back(ByteRoom{staged.room(size), size});
    }
    return room;
}

// Room for a whole line of the longest kind and a chunk more: a line that is not yet over the
// limit always has room to end.
std::size_t LineDecoder::wanted() const {
    const std::size_t most = lineLimit + CHUNK_BYTES;
    return staged.size() >= most ? 0 : most - staged.size();
}

bool LineDecoder::decodeNext(SampleBlock& block, DecodeReport& report) {
    const std::size_t before = block.size();
    while (block.empty() || block.size() + layout.channels <= limit) {
        const char* const text = reinterpret_cast<const char*>(staged.data());
        const void* const end = std::memchr(text, '\n', staged.size());
        if (end == nullptr) {
            if (!skippingLongLine && staged.size() > lineLimit) {
                noteMalformed(report, std::string_view(text, staged.size()));
                skippingLongLine = true;
            }
            if (skippingLongLine) {
                staged.clear();
            }
            break;
        }
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - text);
        const std::string_view line(text, length);
        if (skippingLongLine) {
            skippingLongLine = false;
        } else if (length > lineLimit) {
            noteMalformed(report, line);
        } else {
            takeLine(line, block, report);
        }
        staged.consume(length + 1);
    }
    return block.size() > before;
}

void LineDecoder::finish(SampleBlock& block, DecodeReport& report) {
    if (!skippingLongLine && !staged.empty()) {
        report.unterminatedLine = true;
        takeLine(std::string_view(reinterpret_cast<const char*>(staged.data()), staged.size()),
                 block, report);
    }
    skippingLongLine = false;
    staged.clear();
}

void LineDecoder::takeLine(std::string_view line, SampleBlock& block, DecodeReport& report) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
        return;
    }
    if (!parseRow(line)) {
        noteMalformed(report, line);
        return;
    }
    if (block.empty()) {
        firstSampleAt = staged.position(); // the line is still staged: it begins there
    }
    for (const double value : row) {
        block.append(value);
    }
}

bool LineDecoder::parseRow(std::string_view line) {
    row.clear();
    std::size_t at = skipBlanks(line, 0);
    while (at < line.size()) {
        std::size_t stop = at;
        while (stop < line.size() && !isSeparator(line[stop])) {
            ++stop;
        }
        double value = 0.0;
        if (stop == at || row.size() == layout.channels ||
            !parseValue(line.substr(at, stop - at), value)) {
            return false; // an empty field, one number too many, or not a number
        }
        row.push_back(value);
        at = skipBlanks(line, stop);
        if (at < line.size() && isMark(line[at])) {
            at = skipBlanks(line, at + 1);
            if (at == line.size()) {
                return false; // a comma with no number after it
            }
        }
    }
    return row.size() == layout.channels;
}

bool LineDecoder::parseValue(std::string_view token, double& value) const {
    if (token.size() > 1 && token.front() == '+') {
        token.remove_prefix(1);
        if (token.front() == '-') {
            return false; // "+-5": two signs
        }
    }
    switch (layout.type) {
    case ElementType::INT16:
        return parseInteger<std::int16_t>(token, value);
    case ElementType::INT32:
        return parseInteger<std::int32_t>(token, value);
    case ElementType::FLOAT32:
    case ElementType::FLOAT64:
        break;
    }
    const char* const end = token.data() + token.size();
    const auto result = std::from_chars(token.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        return false;
    }
    return layout.type == ElementType::FLOAT64 ||
           std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
}

} // namespace tovansamples::framing
