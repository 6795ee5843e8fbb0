// Saturated input through the numeric converter at 64, 4096 and 65536 samples per buffer: the
// frame source of bench/modules/FrameSourceModule.cpp always has a buffer of float32 samples, the
// library's pump moves them into a queue of 16 buffers, and the client waits for one and reads
// up to 16 buffers a call, each turned into a new vector of doubles that it frees. The peer does
// the same work by hand: a device thread makes the same buffers (the devkit's SampleBuffer, the
// same copy of the chunk and the same stamps) and pushes them through a lock-free
// single-producer single-consumer queue (moodycamel::ReaderWriterQueue) of the same 16 buffers,
// spinning with a yield while it is full; the client takes up to 16, converts each into a new
// vector of doubles and releases it, then frees the vectors, as a read() hands them over. Both
// report samples per second and the processor time of the whole process per million samples.
#include "BenchReport.hpp"
#include "ProcessorSeconds.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/SampleBuffer.hpp>

#include <benchmark/benchmark.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using tovanbench::Comparison;

constexpr int REPETITIONS = 5;
constexpr double MIN_SECONDS = 0.5;
constexpr double WARM_UP_SECONDS = 0.1;
constexpr unsigned int BUFFERS_QUEUED = 16; // the queue's limit, in buffers
constexpr unsigned int BUFFERS_PER_READ = 16;

void reportRates(benchmark::State& state, std::int64_t samples, double processorStart) {
    const double processor = tovanbench::processorSeconds() - processorStart;
    state.SetItemsProcessed(samples);
    state.counters["cpu_ms_per_msample"] =
        samples > 0 ? processor * 1e3 / (static_cast<double>(samples) / 1e6) : 0.0;
}

// The benchmark's argument is the buffer's samples.
void saturatedInput(benchmark::State& state) {
    const auto samplesPerBuffer = static_cast<unsigned int>(state.range(0));
    tovancore::Converter converter(NUMERIC_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(FRAME_SOURCE_PATH, converter, handler,
                               BUFFERS_QUEUED * samplesPerBuffer, 0);
    std::string channels = "1";
    std::string frames = std::to_string(samplesPerBuffer);
    channel.open({{"Channels", &channels[0]}, {"Frames", &frames[0]}});
    tovancore::InputStream& input = *channel.getInputStream();
    std::vector<void*> data;
    unsigned int countRead = 0;
    std::int64_t samples = 0;
    const double processorStart = tovanbench::processorSeconds();
    for (auto _ : state) {
        input.waitForData(samplesPerBuffer, 1.0);
        input.read(BUFFERS_PER_READ * samplesPerBuffer, data, countRead);
        for (void* const datum : data) {
            auto* const block = static_cast<std::vector<double>*>(datum);
            benchmark::DoNotOptimize(block->data());
            delete block;
        }
        samples += countRead;
    }
    reportRates(state, samples, processorStart);
    channel.close();
    channel.term();
}

using Buffer = tovandevkit::SampleBuffer<float>;

void saturatedPeer(benchmark::State& state) {
    const auto samplesPerBuffer = static_cast<unsigned int>(state.range(0));
    std::vector<float> chunk(samplesPerBuffer);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
    }
    moodycamel::ReaderWriterQueue<Buffer*> queue(BUFFERS_QUEUED);
    std::atomic<bool> stopping{false};
    std::thread device([&] {
        while (!stopping.load(std::memory_order_relaxed)) {
            auto* const buffer = new Buffer(chunk);
            buffer->setChannelCount(1);
            buffer->setSampleRate(48000.0);
            buffer->setFirstSampleTime(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count(),
                                       tovandevkit::SampleClock::HOST_MONOTONIC);
            while (queue.size_approx() >= BUFFERS_QUEUED || !queue.try_enqueue(buffer)) {
                if (stopping.load(std::memory_order_relaxed)) {
                    buffer->release();
                    return;
                }
                std::this_thread::yield();
            }
        }
    });
    std::vector<std::vector<double>*> data;
    std::int64_t samples = 0;
    const double processorStart = tovanbench::processorSeconds();
    for (auto _ : state) {
        Buffer* buffer = nullptr;
        while (!queue.try_dequeue(buffer)) {
            std::this_thread::yield();
        }
        // As the client of the library gets them: every block of the take, then each freed.
        data.clear();
        do {
            const auto* const first = static_cast<const float*>(buffer->getSamples());
            data.push_back(new std::vector<double>(first, first + buffer->getSampleCount()));
            samples += buffer->getSampleCount();
            buffer->release();
        } while (data.size() < BUFFERS_PER_READ && queue.try_dequeue(buffer));
        for (std::vector<double>* const block : data) {
            benchmark::DoNotOptimize(block->data());
            delete block;
        }
    }
    reportRates(state, samples, processorStart);
    stopping.store(true);
    device.join();
    Buffer* left = nullptr;
    while (queue.try_dequeue(left)) {
        left->release();
    }
}

const unsigned int SIZES[] = {64, 4096, 65536};

void registerBenchmarks() {
    const auto throughput = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true)
            ->MinWarmUpTime(WARM_UP_SECONDS)
            ->MinTime(MIN_SECONDS)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    };
    for (const unsigned int size : SIZES) {
        const std::string name = "saturated_input/" + std::to_string(size);
        throughput(
            benchmark::RegisterBenchmark((name + "/tovancore").c_str(), saturatedInput)->Arg(size));
        throughput(
            benchmark::RegisterBenchmark((name + "/spsc").c_str(), saturatedPeer)->Arg(size));
    }
}

std::vector<Comparison> comparisons() {
    using Target = Comparison::Target;
    std::vector<Comparison> rows;
    for (const unsigned int size : SIZES) {
        const std::string name = "saturated_input/" + std::to_string(size);
        const double rateGoal = size == 64 ? 0.8 : 1.0;
        const double processorGoal = size == 64 ? 1.2 : 1.0;
        rows.push_back({"saturated input, " + std::to_string(size) +
                            "-sample buffers, numeric converter, read of up to 16 buffers; peer: "
                            "the same work over a lock-free SPSC queue",
                        "samples/s",
                        {name + "/tovancore", "items_per_second"},
                        {name + "/spsc", "items_per_second"},
                        Target::RATIO_AT_LEAST,
                        rateGoal});
        rows.push_back({"the same, processor time of the process per million samples",
                        "ms",
                        {name + "/tovancore", "cpu_ms_per_msample"},
                        {name + "/spsc", "cpu_ms_per_msample"},
                        Target::RATIO_AT_MOST,
                        processorGoal});
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    return tovanbench::runAndSummarise(argc, argv, comparisons());
}
