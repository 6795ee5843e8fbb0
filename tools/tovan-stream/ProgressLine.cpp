/*
 * Builds the progress text from figures the caller supplies, keeping no state between lines.
 * format puts the time first, then adds a part for each streamed direction, with the meter behind
 * the input only.
 */
#include "ProgressLine.hpp"

#include <cmath>
#include <cstdio>

namespace tovanstream {

namespace {

constexpr std::size_t METER_WIDTH = 8;

} // namespace

std::string ProgressLine::format(double seconds, const Direction& input, const Direction& output,
                                 double inputLevel) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    std::string text = time;
    if (input.streamed) {
        text += "  " + direction("in", input) + " " + meter(inputLevel);
    }
    if (output.streamed) {
        text += "  " + direction("out", output);
    }
    // A longer line would wrap, and a carriage return could then no longer redraw it. The text is
    // plain ASCII, so bytes equal columns.
    if (text.size() > WIDTH) {
        text.resize(WIDTH);
    }
    return text;
}

std::string ProgressLine::direction(const char* name, const Direction& figures) {
    std::string text = std::string(name) + " " + shortCount(static_cast<double>(figures.total)) +
                       " (" + shortCount(figures.samplesPerSecond) + "/s) q ";
    if (figures.fill < 0.0) {
        return text + "sync";
    }
    char percent[16];
    // Capping at 1 and padding to three digits keep the width fixed: 0.05 gives "  5%" and a fill
    // above the limit "100%".
    std::snprintf(percent, sizeof percent, "%3.0f%%", std::fmin(figures.fill, 1.0) * 100.0);
    return text + percent;
}

std::string ProgressLine::meter(double level) {
    // NaN must be caught first, as fmin would turn it into a full meter. The clamp keeps the
    // subtraction below from wrapping.
    const double clamped = std::isfinite(level) ? std::fmax(0.0, std::fmin(level, 1.0)) : 0.0;
    const auto filled = static_cast<std::size_t>(std::lround(clamped * METER_WIDTH));
    return "[" + std::string(filled, '#') + std::string(METER_WIDTH - filled, ' ') + "]";
}

std::string ProgressLine::shortCount(double value) {
    if (!std::isfinite(value) || value < 0.0) {
        value = 0.0;
    }
    const char* const suffixes[] = {"", "k", "M", "G", "T", "P", "E"};
    std::size_t step = 0;
    // From 9999.5 on, rounding would give five digits, so 9999 stays as it is and 9999.5 becomes
    // "10.0k".
    while (value >= 9999.5 && step + 1 < sizeof suffixes / sizeof suffixes[0]) {
        value /= 1000.0;
        ++step;
    }
    char text[32];
    if (step == 0) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        // One decimal up to 99.95, then none: 12345 gives "12.3k" and 123456 gives "123k".
        std::snprintf(text, sizeof text, value < 99.95 ? "%.1f%s" : "%.0f%s", value,
                      suffixes[step]);
    }
    return text;
}

} // namespace tovanstream
