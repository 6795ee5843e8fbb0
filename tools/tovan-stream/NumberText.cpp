/*
 * Turns command-line text into range-checked numbers, and numbers back into short plain text. Both
 * readers check the spelling of the text before the C library converts it, because strtoull and
 * strtod accept more than is wanted here, and both report a failure through the same exception.
 * Finite values are written by the fixed-point overload, which drops trailing zeros; the other
 * overload first works out how many decimals to ask it for.
 */
#include "NumberText.hpp"

#include <bravok/BkException.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tovanstream {

namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw bravok::BkException("tovan:stream:badArgument", message.c_str());
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string shortText(double value) {
    std::ostringstream text;
    text.precision(15);
    text << value;
    return text.str();
}

} // namespace

unsigned long long NumberText::whole(const std::string& flag, const std::string& text,
                                     unsigned long long min, unsigned long long max) {
    // strtoull alone would skip leading blanks and turn "-1" into a huge value, so the characters
    // are checked first.
    bool digitsOnly = !text.empty();
    for (const char c : text) {
        digitsOnly = digitsOnly && isDigit(c);
    }
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const unsigned long long value = digitsOnly ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (!digitsOnly || errno == ERANGE || value < min || value > max) {
        refuse("The value '" + text + "' of " + flag + " is not a whole number from " +
               std::to_string(min) + " to " + std::to_string(max) + ".");
    }
    return value;
}

double NumberText::real(const std::string& flag, const std::string& text, double min, double max,
                        const char* unit) {
    errno = 0;
    // Text of another form becomes NaN, which fails the negated range test below. "inf", "nan" and
    // hex, which strtod would read, end there too.
    const double value = isDecimal(text) ? std::strtod(text.c_str(), nullptr) : std::nan("");
    if (errno == ERANGE || !(value >= min && value <= max)) {
        refuse("The value '" + text + "' of " + flag + " is not a number of " + unit + " from " +
               shortText(min) + " to " + shortText(max) + ".");
    }
    return value;
}

std::string NumberText::plain(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : value < 0.0 ? "-inf" : "inf";
    }
    // The fewest significant digits that give the same double back, then as many decimals as
    // those digits need once written without an exponent.
    char text[64];
    // 0.25 fails with one digit and passes with two as "2.5e-01": the exponent is -1, so 2 - 1 + 1
    // = 2 decimals. 17 digits bring back every double, so that count needs no test.
    int digits = 1;
    for (; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    // Written again because a loop that runs out leaves the 16-digit text in the buffer.
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    const int exponent = std::atoi(std::strchr(text, 'e') + 1);
    const int decimals = std::max(0, digits - 1 - exponent);
    return plain(value, decimals);
}

std::string NumberText::plain(double value, int decimals) {
    if (!std::isfinite(value)) {
        return plain(value);
    }
    // 309 digits before the point and 340 after it hold every double.
    char text[700];
    std::snprintf(text, sizeof text, "%.*f", std::min(std::max(decimals, 0), 340), value);
    std::string result = text;
    // Without a point the zeros count: 48000 must not become 48.
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0') {
            result.pop_back();
        }
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    // -0.001 at two decimals is "-0.00", which the trimming leaves as "-0".
    return result == "-0" ? "0" : result;
}

std::string NumberText::counted(unsigned long long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// digits [. digits] [e [+|-] digits], with a digit on at least one side of the point.
bool NumberText::isDecimal(const std::string& text) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at])) {
            ++at;
        }
        return at - start;
    };
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // Text left over, such as the x of "1.5x", refuses the whole.
    return at == text.size();
}

} // namespace tovanstream
