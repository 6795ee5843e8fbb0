#pragma once

#include <string>

namespace tovanstream {

// Numbers as text, both ways. On the command line: plain decimal digits only, with no sign, no
// blank, no hex and nothing after them; a real may have a fraction and an exponent ("2", "0.25",
// "1e3"). Each reader throws bravok::BkException "tovan:stream:badArgument" whose sentence names
// the flag and the range that is accepted. For a person: plain decimals, never an exponent.
class NumberText {
public:
    static unsigned long long whole(const std::string& flag, const std::string& text,
                                    unsigned long long min, unsigned long long max);
    static double real(const std::string& flag, const std::string& text, double min, double max,
                       const char* unit);

    // The shortest plain decimal that reads back as value: 48000 -> "48000", 1e7 -> "10000000",
    // 0.25 -> "0.25", 1e-7 -> "0.0000001"; "nan" and "inf" for those.
    static std::string plain(double value);
    // value with at most decimals digits after the point, trailing zeros dropped: (2.50, 3) ->
    // "2.5".
    static std::string plain(double value, int decimals);
    // "1 buffer", "2 buffers": the count and the noun, plural but for exactly one.
    static std::string counted(unsigned long long count, const std::string& noun);

private:
    static bool isDecimal(const std::string& text);
};

} // namespace tovanstream
