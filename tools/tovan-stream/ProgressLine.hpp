#pragma once

#include <string>

namespace tovanstream {

// The progress line on a terminal: time, how much of a bounded run is done and how long it has
// left, then for each direction streamed its total, its throughput since the last line and its
// queue fill, the input's level, and the bytes in the recording. It fits the width it is given
// (the terminal's, see Console::progressWidth): what matters least is left out first (queue
// fill, throughput, level and recording, share done), and only then each direction's total,
// whole: a number is never cut short (only the time, on a terminal narrower than it).
class ProgressLine {
public:
    // The width of a terminal that does not say, less its last column.
    static constexpr std::size_t WIDTH = 79;

    struct Direction {
        bool streamed = false;
        double samplesPerSecond = 0.0;
        unsigned long long total = 0;
        double fill = -1.0; // share of the limit; -1: synchronous
    };

    struct Figures {
        double seconds = 0.0;
        Direction input;
        Direction output;
        double inputLevel = 0.0;
        // Share of the run done, from 0 to 1, and the seconds it has left; -1: not known (a run
        // that no --duration or --samples bounds).
        double done = -1.0;
        double secondsLeft = -1.0;
        // Bytes in the recording so far; -1: nothing is recorded to a file.
        long long recordedBytes = -1;
    };

    static std::string format(const Figures& figures, std::size_t width = WIDTH);
    // The line of a run without a bound or a recording.
    static std::string format(double seconds, const Direction& input, const Direction& output,
                              double inputLevel);
    // Sets done and secondsLeft for a run that stops after duration seconds (0: no such bound)
    // or once each direction streamed has moved samples (0: no such bound), whichever comes
    // first; the samples' time left is at the throughput of the run so far.
    static void bound(Figures& figures, double duration, unsigned long long samples);
    // The size of the file at path so far; -1 for an empty path, "-" (standard output) or a
    // file that cannot be looked at.
    static long long fileBytes(const std::string& path);
    // 1234 -> "1234", 12345 -> "12.3k", up to "G".
    static std::string shortCount(double value);
    // 1234567 -> "1.2 MB", 999 -> "999 B".
    static std::string shortBytes(double bytes);

private:
    static std::string meter(double level);
};

} // namespace tovanstream
