// A C++ host reading 4096-frame float32 chunks of 2 channels, as a sound card's driver hands them
// out, through the frames converter (the device's own samples, held without a copy, with their
// time) against the same host through the numeric converter (a new vector of doubles per chunk).
// The device of bench/modules/FrameSourceModule.cpp always has a chunk; the host reads one chunk
// per round, looks at its first sample and its time, and frees it. Synchronous: the device makes
// each chunk inside the read, on the host's thread, so the round is the host's whole cost, and
// the frames converter must be at least as fast. Pumped: the library's pump thread fills a queue
// of 4 chunks while the host waits for each and reads it; shown without a target, since there
// the pump's hand-off sets the pace: a host that has less to do per chunk sleeps for each one,
// and the pump then pays a wake for each, so the cheaper converter need not read faster.
#include "BenchReport.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/FrameBlock.hpp>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

using tovanbench::Comparison;

constexpr int REPETITIONS = 5;
constexpr double MIN_SECONDS = 0.5;
constexpr double WARM_UP_SECONDS = 0.1;
constexpr unsigned int FRAMES = 4096;
constexpr unsigned int CHANNELS = 2;
constexpr unsigned int CHUNK = FRAMES * CHANNELS; // samples, the counts of one chunk

// What the host does with a chunk of the numeric converter: its first sample; the time is not
// in the vector.
void use(std::vector<double>* chunk) {
    benchmark::DoNotOptimize((*chunk)[0]);
    delete chunk;
}

// What the host does with a chunk of the frames converter: its first sample and its time.
void use(tovandevkit::FrameBlock* chunk) {
    benchmark::DoNotOptimize(chunk->samplesAs<float>()[0]);
    benchmark::DoNotOptimize(chunk->description.firstSampleTime);
    chunk->release();
}

// The benchmark's argument is the input limit: 0 for synchronous, else in chunks.
template <typename Chunk>
void readChunks(benchmark::State& state, const char* converterPath) {
    const auto limit = static_cast<unsigned int>(state.range(0)) * CHUNK;
    tovancore::Converter converter(converterPath);
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(FRAME_SOURCE_PATH, converter, handler, limit, 0);
    std::string channels = std::to_string(CHANNELS);
    std::string frames = std::to_string(FRAMES);
    channel.open({{"Channels", &channels[0]}, {"Frames", &frames[0]}});
    tovancore::InputStream& input = *channel.getInputStream();
    std::vector<void*> data;
    unsigned int countRead = 0;
    std::int64_t read = 0;
    for (auto _ : state) {
        if (limit != 0) {
            input.waitForData(CHUNK, 1.0);
        }
        input.read(CHUNK, data, countRead);
        for (void* const datum : data) {
            use(static_cast<Chunk*>(datum));
        }
        read += countRead / CHANNELS;
    }
    channel.close();
    channel.term();
    state.SetItemsProcessed(read);
}

void framesConverter(benchmark::State& state) {
    readChunks<tovandevkit::FrameBlock>(state, FRAMES_CONVERTER_PATH);
}

void numericConverter(benchmark::State& state) {
    readChunks<std::vector<double>>(state, NUMERIC_CONVERTER_PATH);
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
    for (const int chunksQueued : {0, 4}) {
        const std::string mode = chunksQueued == 0 ? "/synchronous" : "/pumped";
        throughput(
            benchmark::RegisterBenchmark(("frames" + mode + "/frames").c_str(), framesConverter)
                ->Arg(chunksQueued));
        throughput(
            benchmark::RegisterBenchmark(("frames" + mode + "/numeric").c_str(), numericConverter)
                ->Arg(chunksQueued));
    }
}

std::vector<Comparison> comparisons() {
    using Target = Comparison::Target;
    return {
        {"host reading 4096-frame float32 chunks of 2 channels, synchronous, through the frames "
         "converter; peer: the same host through the numeric converter",
         "frames/s",
         {"frames/synchronous/frames", "items_per_second"},
         {"frames/synchronous/numeric", "items_per_second"},
         Target::RATIO_AT_LEAST,
         1.0},
        {"the same, pumped into a queue of 4 chunks (the pump's hand-off sets the pace)",
         "frames/s",
         {"frames/pumped/frames", "items_per_second"},
         {"frames/pumped/numeric", "items_per_second"},
         Target::NONE,
         0.0},
    };
}

} // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    return tovanbench::runAndSummarise(argc, argv, comparisons());
}
