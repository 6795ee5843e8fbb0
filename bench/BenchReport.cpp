/*
 * Runs the registered benchmarks through Google Benchmark and turns the figures they leave into a
 * Markdown table and an exit code. runAndSummarise first takes out its own flag and adds the
 * interleaving one, then hands the rest to the library. While the benchmarks run, SummaryReporter
 * files each result under the benchmark's registered name: medians or single runs in one map,
 * means and deviations in two others. Afterwards row() looks up the figures of each Comparison
 * there, so the reporter has to have seen all runs before the first row is built.
 */
#include "BenchReport.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tovanbench {

namespace {

// What is kept of one run or aggregate. The time is in nanoseconds whatever unit the benchmark
// displays, so that times of different benchmarks can be divided by each other.
struct Result {
    double nanosecondsPerIteration = 0.0;
    std::map<std::string, double> counters;
};

// A figure's value, or the empty name for the time per iteration.
double figureOf(const Result& result, const std::string& counter, bool& found) {
    if (counter.empty()) {
        found = true;
        return result.nanosecondsPerIteration;
    }
    const auto value = result.counters.find(counter);
    found = value != result.counters.end();
    return found ? value->second : 0.0;
}

// A benchmark shown in microseconds with a time of 12.5 gives 12.5 * 1e3 = 12500.
double toNanoseconds(double value, benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kSecond:
        return value * 1e9;
    case benchmark::kMillisecond:
        return value * 1e6;
    case benchmark::kMicrosecond:
        return value * 1e3;
    case benchmark::kNanosecond:
        break;
    }
    return value;
}

// Shows every run as the console reporter does and keeps, per benchmark, the median of its
// repetitions or its only run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A run that ended in an error leaves no figure. If no other run of that benchmark
            // does either, its row reads "missing" and counts as not met.
            if (run.error_occurred) {
                continue;
            }
            // These two serve only relativeSpread() and must stay out of results, where they would
            // replace the median.
            if (run.run_type == Run::RT_Aggregate &&
                (run.aggregate_name == "mean" || run.aggregate_name == "stddev")) {
                (run.aggregate_name == "mean" ? means : deviations)[run.run_name.function_name] =
                    resultOf(run);
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Further aggregates, such as the coefficient of variation, are dropped.
            if (run.run_type == Run::RT_Aggregate && !median) {
                continue;
            }
            // The name without the suffixes the library adds for iterations or repetitions, so it
            // equals the one given at registration and in Figure::benchmark.
            const std::string& name = run.run_name.function_name;
            // Once a median is filed, a plain run no longer replaces it. Until then the latest
            // plain run stands, and a median overwrites it.
            if (!median && medians.count(name) != 0) {
                continue;
            }
            results[name] = resultOf(run);
            if (median) {
                medians[name] = true;
            }
        }
    }

    // The pointer leads into results and is null for a benchmark that left no figure.
    const Result* find(const std::string& name) const {
        const auto found = results.find(name);
        return found == results.end() ? nullptr : &found->second;
    }

    // The spread of a figure over its repetitions: standard deviation over mean (the mean and
    // the deviation are scaled alike, whatever the unit); false for a figure measured once.
    bool relativeSpread(const Figure& figure, double& out) const {
        const auto mean = means.find(figure.benchmark);
        const auto deviation = deviations.find(figure.benchmark);
        if (mean == means.end() || deviation == deviations.end()) {
            return false;
        }
        bool found = false;
        const double average = figureOf(mean->second, figure.counter, found);
        // A mean of zero would make the division below meaningless, so such a figure has no
        // spread.
        if (!found || average == 0.0) {
            return false;
        }
        out = figureOf(deviation->second, figure.counter, found) / average;
        return found;
    }

private:
    static Result resultOf(const Run& run) {
        Result result;
        // GetAdjustedRealTime() is already per iteration and expressed in the run's own time unit,
        // hence the conversion.
        result.nanosecondsPerIteration = toNanoseconds(run.GetAdjustedRealTime(), run.time_unit);
        for (const auto& counter : run.counters) {
            result.counters[counter.first] = counter.second.value;
        }
        return result;
    }

    std::map<std::string, Result> results;
    std::map<std::string, Result> means;
    std::map<std::string, Result> deviations;
    // Used as a set: a name is present once its median has been filed.
    std::map<std::string, bool> medians;
};

bool value(const SummaryReporter& reporter, const Figure& figure, double& out) {
    const Result* const result = reporter.find(figure.benchmark);
    if (result == nullptr) {
        return false;
    }
    bool found = false;
    out = figureOf(*result, figure.counter, found);
    return found;
}

// The spread of the row's ratio over the repetitions, as a share: the two figures' relative
// spreads combined (root of the sum of squares), or the figure's own when it has no baseline.
// Empty when a figure was measured only once.
std::string describeSpread(const SummaryReporter& reporter, const Comparison& comparison,
                           bool hasBaseline) {
    double measured = 0.0;
    if (!reporter.relativeSpread(comparison.measured, measured)) {
        return "";
    }
    double baseline = 0.0;
    if (hasBaseline && !reporter.relativeSpread(comparison.baseline, baseline)) {
        return "";
    }
    char text[32];
    // Relative spreads of 0.03 and 0.04 give 100 * sqrt(0.0009 + 0.0016), shown as "5.0 %".
    // Without a baseline its share is 0 and the measured spread stands alone.
    std::snprintf(text, sizeof text, "%.1f %%",
                  100.0 * std::sqrt(measured * measured + baseline * baseline));
    return text;
}

// Rates are shown in millions, so 12500000 buffers/s becomes "12.50 Mbuffers/s". Other figures get
// fewer decimals the larger they are: 250.4 us is "250 us", 12.5 us is "12.50 us" and 0.05 us is
// "0.050 us".
std::string format(double figure, const std::string& unit) {
    char text[64];
    if (unit == "buffers/s" || unit == "samples/s" || unit == "frames/s") {
        std::snprintf(text, sizeof text, "%.2f M%s", figure / 1e6, unit.c_str());
    } else if (figure >= 100.0) {
        std::snprintf(text, sizeof text, "%.0f %s", figure, unit.c_str());
    } else if (figure >= 1.0) {
        std::snprintf(text, sizeof text, "%.2f %s", figure, unit.c_str());
    } else {
        std::snprintf(text, sizeof text, "%.3f %s", figure, unit.c_str());
    }
    return text;
}

std::string describeTarget(const Comparison& comparison) {
    char text[64];
    switch (comparison.target) {
    case Comparison::Target::RATIO_AT_MOST:
        std::snprintf(text, sizeof text, "ratio <= %.2f", comparison.limit);
        return text;
    case Comparison::Target::RATIO_AT_LEAST:
        std::snprintf(text, sizeof text, "ratio >= %.2f", comparison.limit);
        return text;
    case Comparison::Target::VALUE_AT_MOST:
        return "<= " + format(comparison.limit, comparison.unit);
    case Comparison::Target::NONE:
        break;
    }
    return "-";
}

// One row of the table; met is false only for a target that was missed or a missing figure.
std::string row(const SummaryReporter& reporter, const Comparison& comparison, bool& met) {
    std::ostringstream line;
    double measured = 0.0;
    if (!value(reporter, comparison.measured, measured)) {
        met = false;
        // Fills the same seven columns as SUMMARY_HEADER; a change to one needs the same change in
        // the other and in the full row below.
        line << "| " << comparison.title << " | missing | | | | " << describeTarget(comparison)
             << " | no |";
        return line.str();
    }
    double baseline = 0.0;
    const bool hasBaseline =
        !comparison.baseline.benchmark.empty() && value(reporter, comparison.baseline, baseline);
    // NAN stands for "no ratio". Each comparison with it is false, so a ratio target without a
    // usable baseline is not met, and the ratio cell stays empty.
    const double ratio = hasBaseline && baseline != 0.0 ? measured / baseline : NAN;
    switch (comparison.target) {
    case Comparison::Target::RATIO_AT_MOST:
        // 120 us against a baseline of 100 us is a ratio of 1.20, which misses a limit of 1.1; 105
        // us gives 1.05 and meets it.
        met = ratio <= comparison.limit;
        break;
    case Comparison::Target::RATIO_AT_LEAST:
        met = ratio >= comparison.limit;
        break;
    case Comparison::Target::VALUE_AT_MOST:
        met = measured <= comparison.limit;
        break;
    case Comparison::Target::NONE:
        met = true;
        break;
    }
    char ratioText[32] = "";
    if (!std::isnan(ratio)) {
        std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
    }
    line << "| " << comparison.title << " | " << format(measured, comparison.unit) << " | "
         << (hasBaseline ? format(baseline, comparison.unit) : "") << " | " << ratioText << " | "
         << describeSpread(reporter, comparison, hasBaseline) << " | " << describeTarget(comparison)
         << " | "
         << (comparison.target == Comparison::Target::NONE ? ""
             : met                                         ? "yes"
                                                           : "no")
         << " |";
    return line.str();
}

// Takes --summary_out=FILE out of the arguments, for Google Benchmark not to refuse it.
std::string takeSummaryOut(int& argc, char** argv) {
    static const char flag[] = "--summary_out=";
    std::string path;
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        // sizeof counts the closing null character, so one less compares just the prefix. If the
        // flag is repeated, the last path wins.
        if (std::strncmp(argv[index], flag, sizeof flag - 1) == 0) {
            path = argv[index] + sizeof flag - 1;
        } else {
            // Closes the gaps in place. kept never runs ahead of index, so no argument is
            // overwritten before it has been looked at.
            argv[kept++] = argv[index];
        }
    }
    argc = kept;
    return path;
}

// The repetitions of all benchmarks are run in a random order unless the command line says
// otherwise: a slow spell of the machine then hits a library figure and its baseline alike.
std::vector<char*> withInterleaving(int argc, char** argv) {
    // Static because the returned list holds a pointer to it after this function has ended.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static const char flag[] = "--benchmark_enable_random_interleaving";
    std::vector<char*> arguments(argv, argv + argc);
    bool given = false;
    for (int index = 1; index < argc; ++index) {
        // Only the prefix is compared, so the flag counts as given with any value, "=false"
        // included.
        given = given || std::strncmp(argv[index], flag, sizeof flag - 1) == 0;
    }
    if (!given) {
        // Goes in after the program name, which must stay first; argc therefore has to be at least
        // 1.
        arguments.insert(arguments.begin() + 1, interleave);
    }
    arguments.push_back(nullptr);
    return arguments;
}

benchmark::ConsoleReporter::OutputOptions consoleOptions() {
#if !defined(_WIN32)
    // Colour only on a terminal, so that output sent to a file or pipe holds no escape codes.
    if (isatty(STDOUT_FILENO)) {
        return benchmark::ConsoleReporter::OO_ColorTabular;
    }
#endif
    return benchmark::ConsoleReporter::OO_Tabular;
}

const char* const SUMMARY_HEADER =
    "| measure | tovancore | peer | ratio | spread | target | met |\n"
    "|---|---|---|---|---|---|---|";

} // namespace

int runAndSummarise(int argc, char** argv, const std::vector<Comparison>& comparisons) {
    const std::string summaryOut = takeSummaryOut(argc, argv);
    std::vector<char*> arguments = withInterleaving(argc, argv);
    // The closing null pointer is not counted as an argument.
    int count = static_cast<int>(arguments.size()) - 1;
    // Removes the flags it knows and lowers count to match. Whatever is left beyond the program
    // name is a usage error, which is why --summary_out had to be taken out earlier.
    benchmark::Initialize(&count, arguments.data());
    argc = count;
    argv = arguments.data();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    SummaryReporter reporter(consoleOptions());
    const std::size_t matched = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (matched == 0) {
        // A filter meant for another program: this one has no rows, rather than missing ones.
        std::cout << "\nNo benchmark of this program matches the filter: no rows.\n" << std::flush;
        return 0;
    }

    bool allMet = true;
    std::ostringstream rows;
    for (const Comparison& comparison : comparisons) {
        bool met = true;
        // Rows are gathered first so that the console and the file receive the same text. A missed
        // target does not end the loop: every comparison gets its row.
        rows << row(reporter, comparison, met) << '\n';
        allMet = allMet && met;
    }
    std::cout << '\n' << SUMMARY_HEADER << '\n' << rows.str() << std::flush;
    if (!summaryOut.empty()) {
        // Opened for appending, so rows already in the file stay and several programs can add to
        // one table.
        std::ofstream(summaryOut, std::ios::app) << rows.str();
    }
    return allMet ? 0 : 1;
}

void leaveSingleThreadedStart() {
    // Joined before returning, so this thread does not run beside the benchmarks that follow.
    std::thread([] {}).join();
}

} // namespace tovanbench
