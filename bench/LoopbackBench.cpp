// The loopback sample device end to end through the public API: the client writes a block of
// samples, the device's thread moves it from the output stream to the input stream, the client
// waits for it and reads it back. Measured with the sample module, whose thread the library's
// stream notices wake, with the same device built without the notices export (it polls at its
// shortest interval), and against a hand-written peer doing the same work: two threads and a
// mutex and condition variable queue each way, the device's thread woken on each write.
#include "BenchReport.hpp"

#include <tovancore/tovancore.hpp>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tovanbench::Comparison;
using Block = std::vector<double>;

constexpr int REPETITIONS = 5;
constexpr double MIN_SECONDS = 0.5;
constexpr double WARM_UP_SECONDS = 0.1;
constexpr unsigned int LARGE_BLOCK = 4096; // samples, as the Python host's bench
constexpr unsigned int SMALL_BLOCK = 64;   // where the per-call cost shows
constexpr unsigned int BLOCKS_QUEUED = 4;  // each stream's limit, in blocks
constexpr int BLOCKS_AHEAD = 2;            // written before the first read, as the Python host does
char SHORTEST_POLL[] = "0.0001";           // the device's shortest idle wait, for the polling build

// Each round: write one block, wait for a block to come back, read it and free it. The numeric
// converter copies the client's block into a buffer and each buffer into a new client block.
// The benchmark's argument is the block's samples.
void loopback(benchmark::State& state, const char* devicePath) {
    const auto blockSamples = static_cast<unsigned int>(state.range(0));
    tovancore::Converter converter(NUMERIC_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(devicePath, converter, handler, BLOCKS_QUEUED * blockSamples,
                               BLOCKS_QUEUED * blockSamples);
    channel.open({{"PollInterval", SHORTEST_POLL}});
    tovancore::InputStream& input = *channel.getInputStream();
    tovancore::OutputStream& output = *channel.getOutputStream();
    Block block(blockSamples, 0.5);
    const std::vector<void*> one{&block};
    for (int ahead = 0; ahead < BLOCKS_AHEAD; ++ahead) {
        output.write(one);
    }
    std::vector<void*> data;
    unsigned int countRead = 0;
    std::int64_t samples = 0;
    for (auto _ : state) {
        output.write(one);
        input.waitForData(blockSamples, 1.0);
        input.read(blockSamples, data, countRead);
        for (void* const datum : data) {
            delete static_cast<Block*>(datum);
        }
        samples += countRead;
    }
    channel.close();
    channel.term();
    state.SetItemsProcessed(samples);
}

void loopbackWithNotices(benchmark::State& state) { loopback(state, LOOPBACK_DEVICE_PATH); }

void loopbackPolling(benchmark::State& state) { loopback(state, LOOPBACK_POLLING_PATH); }

// A queue whose taker sleeps until an element comes or the queue is closed.
class WokenQueue {
public:
    void push(Block* block) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            blocks.push_back(block);
        }
        woken.notify_one();
    }
    // Null once closed and empty.
    Block* take() {
        std::unique_lock<std::mutex> guard(mutex);
        woken.wait(guard, [this] { return !blocks.empty() || closed; });
        if (blocks.empty()) {
            return nullptr;
        }
        Block* const block = blocks.front();
        blocks.pop_front();
        return block;
    }
    void close() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            closed = true;
        }
        woken.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    std::deque<Block*> blocks;
    bool closed = false;
};

// The same rounds by hand: a copy of the block goes out, the device's thread moves it to the
// way back, the client copies it into a new block of its own and frees both.
void loopbackPeer(benchmark::State& state) {
    WokenQueue out;
    WokenQueue back;
    std::thread device([&] {
        while (Block* const block = out.take()) {
            back.push(block);
        }
        back.close();
    });
    const Block block(static_cast<std::size_t>(state.range(0)), 0.5);
    for (int ahead = 0; ahead < BLOCKS_AHEAD; ++ahead) {
        out.push(new Block(block));
    }
    std::int64_t samples = 0;
    for (auto _ : state) {
        out.push(new Block(block));
        Block* const moved = back.take();
        Block* const mine = new Block(*moved);
        delete moved;
        benchmark::DoNotOptimize(mine->data());
        samples += static_cast<std::int64_t>(mine->size());
        delete mine;
    }
    out.close();
    while (Block* const left = back.take()) {
        delete left;
    }
    device.join();
    state.SetItemsProcessed(samples);
}

void registerBenchmarks() {
    const auto throughput = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true)
            ->MinWarmUpTime(WARM_UP_SECONDS)
            ->MinTime(MIN_SECONDS)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    };
    for (const unsigned int block : {LARGE_BLOCK, SMALL_BLOCK}) {
        const std::string size = "/" + std::to_string(block);
        throughput(benchmark::RegisterBenchmark(("loopback" + size + "/tovancore").c_str(),
                                                loopbackWithNotices)
                       ->Arg(block));
        throughput(
            benchmark::RegisterBenchmark(("loopback" + size + "/polling").c_str(), loopbackPolling)
                ->Arg(block));
        throughput(benchmark::RegisterBenchmark(("loopback" + size + "/peer").c_str(), loopbackPeer)
                       ->Arg(block));
    }
}

std::vector<Comparison> comparisons() {
    using Target = Comparison::Target;
    return {
        {"loopback device end to end, 4096-sample blocks, woken by stream notices; peer: two "
         "threads, a queue each way, woken on each write",
         "samples/s",
         {"loopback/4096/tovancore", "items_per_second"},
         {"loopback/4096/peer", "items_per_second"},
         Target::RATIO_AT_LEAST,
         0.8},
        {"the same, the device built without the notices export (polling every 0.1 ms)",
         "samples/s",
         {"loopback/4096/polling", "items_per_second"},
         {"loopback/4096/peer", "items_per_second"},
         Target::NONE,
         0.0},
        {"loopback device end to end, 64-sample blocks, woken by stream notices; same peer",
         "samples/s",
         {"loopback/64/tovancore", "items_per_second"},
         {"loopback/64/peer", "items_per_second"},
         Target::RATIO_AT_LEAST,
         0.8},
        {"the same, 64-sample blocks, polling every 0.1 ms",
         "samples/s",
         {"loopback/64/polling", "items_per_second"},
         {"loopback/64/peer", "items_per_second"},
         Target::NONE,
         0.0},
    };
}

} // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    return tovanbench::runAndSummarise(argc, argv, comparisons());
}
