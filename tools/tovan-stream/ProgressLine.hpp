#pragma once

#include <string>

namespace tovanstream {

// The progress line on a terminal: time, then for each direction streamed its throughput since
// the last line and its queue fill, and the input's level. Never wider than WIDTH columns, so
// that a terminal of 80 columns redraws it in place.
class ProgressLine {
public:
    static constexpr std::size_t WIDTH = 79;

    struct Direction {
        bool streamed = false;
        double samplesPerSecond = 0.0;
        unsigned long long total = 0;
        double fill = -1.0; // share of the limit; -1: synchronous
    };

    static std::string format(double seconds, const Direction& input, const Direction& output,
                              double inputLevel);
    // 1234 -> "1234", 12345 -> "12.3k", up to "G".
    static std::string shortCount(double value);

private:
    static std::string direction(const char* name, const Direction& figures);
    static std::string meter(double level);
};

} // namespace tovanstream
