#pragma once

#include <string>

namespace tovanstream {

// Numbers on the command line: plain decimal digits only, with no sign, no blank, no hex and
// nothing after them; a real may have a fraction and an exponent ("2", "0.25", "1e3"). Each
// throws bravok::BkException "tovan:stream:badArgument" whose sentence names the flag and the
// range that is accepted.
class NumberText {
public:
    static unsigned long long whole(const std::string& flag, const std::string& text,
                                    unsigned long long min, unsigned long long max);
    static double real(const std::string& flag, const std::string& text, double min, double max,
                       const char* unit);

private:
    static bool isDecimal(const std::string& text);
};

} // namespace tovanstream
