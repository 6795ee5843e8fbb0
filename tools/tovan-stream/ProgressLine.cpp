/*
 * Builds the one-line progress display of a running stream and the figures that go into it.
 * Bounding the figures turns a time limit, a sample limit or both into the share done and the
 * seconds left, with -1 for unknown. Formatting then makes ranked pieces and drops whole ranks
 * until the line fits the width. The helpers shorten counts, byte sizes, times and levels so that
 * the line stays narrow and fairly steady while it is rewritten.
 */
#include "ProgressLine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tovanstream {

namespace {

// Characters between the brackets of the meter, so each stands for an eighth of full level.
constexpr std::size_t METER_WIDTH = 8;

// One piece of the line and how much it matters: 0 always stays, higher ones go first.
struct Piece {
    int rank;
    std::string text;
};

std::string joined(const std::vector<Piece>& pieces, int highestRank) {
    std::string text;
    for (const Piece& piece : pieces) {
        if (piece.rank <= highestRank) {
            text += piece.text;
        }
    }
    return text;
}

std::string queueText(const ProgressLine::Direction& figures) {
    // A negative fill has no percentage to show and marks the direction as synchronous.
    if (figures.fill < 0.0) {
        return " q sync";
    }
    char percent[16];
    std::snprintf(percent, sizeof percent, " q %3.0f%%", std::fmin(figures.fill, 1.0) * 100.0);
    return percent;
}

// "42 s", "3 min 5 s", "2 h 10 min".
std::string duration(double seconds) {
    // The cap of 3.6e11 s, or 1e8 hours, keeps even an infinite time within the integer's range.
    // Rounding up shows 0.2 s left as "1 s". The value must not be negative; the caller checks
    // that.
    const auto whole = static_cast<unsigned long long>(std::ceil(std::fmin(seconds, 3.6e11)));
    char text[48];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%llu s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%llu min %llu s", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu h %llu min", whole / 3600, whole % 3600 / 60);
    }
    return text;
}

} // namespace

// Time and totals have rank 0, share and time left 1, meter and recorded size 2, rates 3 and
// queues 4. A narrowing line therefore loses the queues first and the share done last.
std::string ProgressLine::format(const Figures& figures, std::size_t width) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", figures.seconds);
    std::vector<Piece> pieces{{0, time}};
    // The time left is shown only beside a known share; negative values of either leave the piece
    // out.
    if (figures.done >= 0.0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3.0f%%", std::fmin(figures.done, 1.0) * 100.0);
        pieces.push_back({1, std::string(" ") + percent});
        if (figures.secondsLeft >= 0.0) {
            pieces.push_back({1, ", " + duration(figures.secondsLeft) + " left"});
        }
    }
    for (const auto& [name, side] :
         {std::make_pair("in", &figures.input), std::make_pair("out", &figures.output)}) {
        if (!side->streamed) {
            continue;
        }
        pieces.push_back(
            {0, std::string("  ") + name + " " + shortCount(static_cast<double>(side->total))});
        pieces.push_back({3, " (" + shortCount(side->samplesPerSecond) + "/s)"});
        pieces.push_back({4, queueText(*side)});
        if (side == &figures.input) {
            pieces.push_back({2, " " + meter(figures.inputLevel)});
        }
    }
    if (figures.recordedBytes >= 0) {
        pieces.push_back({2, "  rec " + shortBytes(static_cast<double>(figures.recordedBytes))});
    }
    // Each round keeps one rank less, and the first text that fits is taken. Rank 0 alone is
    // handled below, because even that may be too wide.
    for (int highest = 4; highest > 0; --highest) {
        const std::string text = joined(pieces, highest);
        if (text.size() <= width) {
            return text;
        }
    }
    // Whole pieces only: a total cut short ("in 9" of "in 96.0k") would tell a wrong count.
    std::string text;
    for (const Piece& piece : pieces) {
        if (piece.rank == 0) {
            // Stops at the first piece that does not fit, and does not try later ones. "12.0 s"
            // and "  in 96.0k" need 16 characters, so a width of 15 leaves the time alone.
            if (text.size() + piece.text.size() > width) {
                break;
            }
            text += piece.text;
        }
    }
    // Not even the time fitted, so it is the one piece that may be cut.
    if (text.empty()) {
        text = std::string(time).substr(0, width);
    }
    return text;
}

std::string ProgressLine::format(double seconds, const Direction& input, const Direction& output,
                                 double inputLevel) {
    Figures figures;
    figures.seconds = seconds;
    figures.input = input;
    figures.output = output;
    figures.inputLevel = inputLevel;
    return format(figures);
}

// Overwrites done and secondsLeft from the elapsed time and the totals, so those must be set
// before the call. A duration or samples of 0 means that limit does not exist.
void ProgressLine::bound(Figures& figures, double duration, unsigned long long samples) {
    figures.done = -1.0;
    figures.secondsLeft = -1.0;
    const double seconds = std::fmax(figures.seconds, 0.0);
    if (duration > 0.0) {
        figures.done = std::fmin(seconds / duration, 1.0);
        figures.secondsLeft = std::fmax(duration - seconds, 0.0);
    }
    if (samples == 0 || !(figures.input.streamed || figures.output.streamed)) {
        return;
    }
    // The run ends once the slower direction is done, so its share and time are the run's.
    double share = 1.0;
    double left = 0.0;
    bool leftKnown = true;
    for (const Direction* side : {&figures.input, &figures.output}) {
        if (!side->streamed) {
            continue;
        }
        // A total past the limit counts as the limit, which keeps the unsigned remainder from
        // going below zero and the share within 1.
        const double moved = static_cast<double>(std::min(side->total, samples));
        const double remaining = static_cast<double>(samples) - moved;
        share = std::fmin(share, moved / static_cast<double>(samples));
        // With 48000 samples wanted after 1 s, an input at 24000 needs 1 s more and an output at
        // 12000 needs 36000 / 12000 = 3 s, so left is 3 and the share 0.25.
        if (remaining > 0.0 && moved > 0.0 && seconds > 0.0) {
            left = std::fmax(left, remaining / (moved / seconds));
        } else if (remaining > 0.0) {
            // A direction that has not moved yet has no rate, and one unknown time makes the time
            // of the whole run unknown.
            leftKnown = false;
        }
    }
    // With both limits set, the one reached first ends the run, so the larger share and the
    // smaller time left are kept.
    if (figures.done < 0.0 || share > figures.done) {
        figures.done = share;
    }
    if (leftKnown && (figures.secondsLeft < 0.0 || left < figures.secondsLeft)) {
        figures.secondsLeft = left;
    }
}

long long ProgressLine::fileBytes(const std::string& path) {
    // Such a path gets -1 without a look at the file system. A failed size query gives the same,
    // and format() then leaves the recorded size out.
    if (path.empty() || path == "-") {
        return -1;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    return error ? -1 : static_cast<long long>(size);
}

std::string ProgressLine::meter(double level) {
    // The clamp keeps filled at 8 or less; beyond that METER_WIDTH - filled would wrap to a huge
    // length. A level of 0.5 fills 4 places, and NaN or infinity fills none.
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
    // 9999.5 would already print as "10000", so the switch comes there: 9600 stays "9600" and
    // 48000 becomes "48.0k". Values past the last suffix keep it and grow longer.
    while (value >= 9999.5 && step + 1 < sizeof suffixes / sizeof suffixes[0]) {
        value /= 1000.0;
        ++step;
    }
    char text[32];
    if (step == 0) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        // From 99.95 on, one decimal would print "100.0", so the decimal is dropped: 123456 gives
        // "123k".
        std::snprintf(text, sizeof text, value < 99.95 ? "%.1f%s" : "%.0f%s", value,
                      suffixes[step]);
    }
    return text;
}

std::string ProgressLine::shortBytes(double bytes) {
    if (!std::isfinite(bytes) || bytes < 0.0) {
        bytes = 0.0;
    }
    const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t step = 0;
    // Steps are of 1000, not 1024, and are taken as soon as rounding would show "1000". 1536000
    // bytes are divided twice and give "1.5 MB".
    while (bytes >= 999.5 && step + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1000.0;
        ++step;
    }
    char text[32];
    std::snprintf(text, sizeof text, step == 0 || bytes >= 99.95 ? "%.0f %s" : "%.1f %s", bytes,
                  units[step]);
    return text;
}

} // namespace tovanstream
