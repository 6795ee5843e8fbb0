// The data pipe on one thread against the baseline queue: a write+read pair on an empty pipe,
// and the same pair with 1, 1 000 and 1 000 000 buffers queued, which must cost no more.
#include "BaselineQueue.hpp"
#include "BenchReport.hpp"
#include "support/BenchBuffer.hpp"
#include "transport/DataPipe.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tovanbench::BaselineQueue;
using tovanbench::BenchBuffer;
using tovanbench::Comparison;
using tovanplugin::IDataBuffer;

constexpr int REPETITIONS = 5;
constexpr double MIN_SECONDS = 0.2;
constexpr double WARM_UP_SECONDS = 0.05;
const std::size_t DEPTHS[] = {1, 1000, 1000000};

// The pipe as the streams build it, less the client's notification: no handler.
std::unique_ptr<tovancore::DataPipe> makeQueue(tovancore::DataPipe*, unsigned int limit) {
    return std::make_unique<tovancore::DataPipe>(limit, nullptr);
}

std::unique_ptr<BaselineQueue> makeQueue(BaselineQueue*, unsigned int limit) {
    return std::make_unique<BaselineQueue>(limit);
}

// One write and one read per iteration, with `queued` buffers (one count each) waiting in the
// queue throughout, so each read takes a buffer written `queued` pairs earlier.
template <typename Queue>
void writeReadPair(benchmark::State& state, std::size_t queued) {
    std::vector<BenchBuffer> buffers(queued + 1);
    const auto queue =
        makeQueue(static_cast<Queue*>(nullptr), static_cast<unsigned int>(queued + 2));
    for (std::size_t index = 0; index < queued; ++index) {
        queue->write(&buffers[index]);
    }
    std::size_t next = queued;
    IDataBuffer* taken = nullptr;
    for (auto _ : state) {
        queue->write(&buffers[next]);
        queue->read(taken);
        benchmark::DoNotOptimize(taken);
        next = next == queued ? 0 : next + 1;
    }
    if (taken == nullptr) {
        state.SkipWithError("the queue handed out nothing");
    }
    state.SetItemsProcessed(state.iterations());
}

std::string depthName(std::size_t queued, const char* side) {
    return "pipe_pair_" + std::to_string(queued) + "_queued/" + side;
}

void registerBenchmarks() {
    const auto configure = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true)
            ->MinWarmUpTime(WARM_UP_SECONDS)
            ->MinTime(MIN_SECONDS)
            ->Unit(benchmark::kNanosecond);
    };
    configure(benchmark::RegisterBenchmark("pipe_pair/tovancore",
                                           writeReadPair<tovancore::DataPipe>, std::size_t{0}));
    configure(benchmark::RegisterBenchmark("pipe_pair/baseline", writeReadPair<BaselineQueue>,
                                           std::size_t{0}));
    for (const std::size_t queued : DEPTHS) {
        configure(benchmark::RegisterBenchmark(depthName(queued, "tovancore").c_str(),
                                               writeReadPair<tovancore::DataPipe>, queued));
        configure(benchmark::RegisterBenchmark(depthName(queued, "baseline").c_str(),
                                               writeReadPair<BaselineQueue>, queued));
    }
}

std::vector<Comparison> comparisons() {
    std::vector<Comparison> rows;
    rows.push_back({"pipe write+read pair, one thread",
                    "ns",
                    {"pipe_pair/tovancore", ""},
                    {"pipe_pair/baseline", ""},
                    Comparison::Target::RATIO_AT_MOST,
                    1.3});
    for (const std::size_t queued : DEPTHS) {
        rows.push_back({"pipe pair with " + std::to_string(queued) + " queued",
                        "ns",
                        {depthName(queued, "tovancore"), ""},
                        {depthName(queued, "baseline"), ""},
                        Comparison::Target::NONE,
                        0.0});
    }
    // Against itself: the cost per buffer must not grow with the number queued.
    rows.push_back({"pipe pair, 1000000 queued vs 1 queued",
                    "ns",
                    {depthName(DEPTHS[2], "tovancore"), ""},
                    {depthName(DEPTHS[0], "tovancore"), ""},
                    Comparison::Target::RATIO_AT_MOST,
                    1.25});
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    tovanbench::leaveSingleThreadedStart();
    registerBenchmarks();
    return tovanbench::runAndSummarise(argc, argv, comparisons());
}
