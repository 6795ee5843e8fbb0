#pragma once

#include <string>
#include <vector>

namespace tovanbench {

// One figure of a finished benchmark: the real time per iteration in nanoseconds when counter
// is empty, else the named counter (a rate such as "items_per_second" is per second of real
// time). Repeated benchmarks give their median.
struct Figure {
    std::string benchmark; // the name it was registered under
    std::string counter;
};

// A line of the summary table: a figure, the figure it is compared with (none when baseline's
// benchmark is empty) and the target it must meet.
struct Comparison {
    enum class Target { NONE, RATIO_AT_MOST, RATIO_AT_LEAST, VALUE_AT_MOST };

    std::string title;
    std::string unit; // how the figures are shown: "ns", "buffers/s", "%", "us"
    Figure measured;
    Figure baseline;
    Target target = Target::NONE;
    double limit = 0.0;
};

// Runs the registered benchmarks with Google Benchmark's own flags, prints each result as it
// comes, then the summary table of the comparisons. --summary_out=FILE also appends the table's
// rows (without header) to FILE. Returns 0 when every target is met, 1 when one is missed or a
// figure is missing (a benchmark left out by a filter that kept others of the program), 2 on a
// usage error. A program whose benchmarks the filter all leaves out adds no rows and returns 0.
int runAndSummarise(int argc, char** argv, const std::vector<Comparison>& comparisons);

// A process that streams has other threads (a device's, a pump's), and glibc then takes its
// locks with atomic instructions; in a process that has never started one, its mutex skips them,
// which no peer doing the same work across threads could. A program whose one-thread rows compare
// against a std::mutex calls this first: it starts and joins one thread.
void leaveSingleThreadedStart();

} // namespace tovanbench
