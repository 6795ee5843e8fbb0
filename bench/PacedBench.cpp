// The processor time of paced input: channels over the signal device, each delivering a 48 kHz
// sine in float32 buffers of 1 ms, read by a host through InputStream::read, against the same
// work written by hand. Each side runs in a child process of its own (this program, started
// again with --paced_child=...), so that the figure is the whole process's, every thread of it:
// the child settles, then takes its own CPU time (getrusage, RUSAGE_SELF) over a window of wall
// time and hands both to the parent on its standard output. 1, 64 and 256 channels in one
// process, seven repetitions of each side, interleaved; each repetition's figure is shown, and
// the lowest and highest beside the median, so that the worst round can be judged as well.
//
// The host (tovancore): per channel, one open channel with an input stream (limit 1 s of
// samples, no output stream) whose pump polls the device, and one reading thread that waits with
// waitForData for a buffer's worth (a timeout of 0.1 s), reads it through the numeric converter
// (a new vector of doubles per buffer), consumes the samples and deletes the vector.
//
// The hand-written peer does the same work per buffer: per channel, a producer thread paced by
// the same absolute deadlines of the monotonic clock (clock_nanosleep, every 1 ms, the thread's
// timer slack left as the system sets it) that computes the same waveform sample by sample into a
// new float32 buffer of samples left unset until written, with its first sample's time and rate,
// and hands it to a consumer thread through a std::deque under a std::mutex with a
// std::condition_variable; the consumer takes one buffer at a time and, when none is queued,
// waits for one with the same timeout as the host's waitForData, converts each buffer into a new
// vector of doubles, keeps the buffer's time and rate beside it, consumes the samples, deletes
// the vector and the buffer, as the host and the channel do.
#include "BenchReport.hpp"
#include "ChannelSetup.hpp"
#include "ProcessorSeconds.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/OptionReader.hpp>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using tovanbench::Comparison;
using tovanbench::processorSeconds;

constexpr int REPETITIONS = 7;
constexpr double SAMPLE_RATE = 48000.0;
constexpr unsigned int BUFFER_SAMPLES = 48; // 1 ms
constexpr double FREQUENCY = 1000.0;
constexpr double AMPLITUDE = 1.0;
constexpr unsigned int INPUT_LIMIT = 48000; // counts: 1 s of samples
constexpr double READ_TIMEOUT_SECONDS = 0.1;
constexpr auto SETTLE_TIME = std::chrono::milliseconds(500);
constexpr auto WINDOW = std::chrono::seconds(4);
constexpr double TWO_PI = 6.283185307179586;

const char CHILD_FLAG[] = "--paced_child=";
const char CHANNELS_FLAG[] = "--paced_channels=";

// What every consumer does with a buffer's samples: adds up their squares (the energy), into a
// figure that the child prints, so that neither side's work can be left out by the compiler.
std::atomic<double> consumedSum{0.0};

void consume(const std::vector<double>& samples) {
    double sum = 0.0;
    for (const double value : samples) {
        sum += value * value;
    }
    consumedSum.store(consumedSum.load(std::memory_order_relaxed) + sum, std::memory_order_relaxed);
}

// ---- The host: channels over the signal device, read through the public API.

class SignalHost {
public:
    SignalHost(tovancore::Converter& converter, tovancore::Channel::IEventHandler& handler)
        : channel(bravok::BkString(SIGNAL_DEVICE_PATH), converter, handler, INPUT_LIMIT, 0) {
        const std::map<std::string, std::string> options = {
            {"Waveform", "sine"},
            {"SampleRate", std::to_string(static_cast<int>(SAMPLE_RATE))},
            {"BufferSize", std::to_string(BUFFER_SAMPLES)},
            {"Frequency", std::to_string(static_cast<int>(FREQUENCY))},
            {"Amplitude", tovandevkit::realText(AMPLITUDE)},
            {"SampleFormat", "float32"}};
        tovanbench::initAndOpen(channel, options);
        reader = std::thread([this] { readUntilStopped(); });
    }
    SignalHost(const SignalHost&) = delete;
    SignalHost& operator=(const SignalHost&) = delete;
    ~SignalHost() {
        stopping = true;
        reader.join();
        channel.close();
        channel.term();
    }

private:
    void readUntilStopped() {
        tovancore::InputStream* const stream = channel.getInputStream();
        std::vector<void*> data;
        unsigned int countRead = 0;
        while (!stopping.load(std::memory_order_relaxed)) {
            if (!stream->waitForData(BUFFER_SAMPLES, READ_TIMEOUT_SECONDS)) {
                continue;
            }
            stream->read(BUFFER_SAMPLES, data, countRead);
            for (void* datum : data) {
                const auto* const samples = static_cast<std::vector<double>*>(datum);
                consume(*samples);
                delete samples;
            }
        }
    }

    tovancore::Channel channel;
    std::atomic<bool> stopping{false};
    std::thread reader;
};

// ---- The hand-written peer: a paced producer thread and a consumer thread per channel.

struct HandBuffer {
    std::int64_t firstSampleTime; // nanoseconds of the monotonic clock
    double sampleRate;
    // Left unset until written, as the signal device makes its buffers.
    std::unique_ptr<float[]> samples{new float[BUFFER_SAMPLES]};
};

// The signal device's sine, sample number index, before it is stored as float32.
double sineAt(unsigned long long index) {
    const double cycles = FREQUENCY * static_cast<double>(index) / SAMPLE_RATE;
    const double phase = cycles - std::floor(cycles);
    return AMPLITUDE * std::sin(TWO_PI * phase);
}

std::int64_t nanosecondsOf(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

timespec timespecOf(std::int64_t nanoseconds) {
    timespec time{};
    time.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    time.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return time;
}

class HandChannel {
public:
    HandChannel()
        : producer([this] { produceUntilStopped(); }), consumer([this] { consumeUntilStopped(); }) {
    }
    HandChannel(const HandChannel&) = delete;
    HandChannel& operator=(const HandChannel&) = delete;
    ~HandChannel() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            stopping = true;
        }
        ready.notify_all();
        producer.join();
        consumer.join();
    }

private:
    void produceUntilStopped() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::int64_t origin = nanosecondsOf(now);
        unsigned long long produced = 0;
        for (;;) {
            // The buffer's last sample is due at the end of its millisecond.
            const std::int64_t due =
                origin + static_cast<std::int64_t>(static_cast<double>(produced + BUFFER_SAMPLES) /
                                                   SAMPLE_RATE * 1e9);
            const timespec deadline = timespecOf(due);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
            }
            auto made = std::make_unique<HandBuffer>();
            made->firstSampleTime = origin + static_cast<std::int64_t>(
                                                 static_cast<double>(produced) / SAMPLE_RATE * 1e9);
            made->sampleRate = SAMPLE_RATE;
            for (unsigned int i = 0; i < BUFFER_SAMPLES; ++i) {
                made->samples[i] = static_cast<float>(sineAt(produced + i));
            }
            produced += BUFFER_SAMPLES;
            {
                std::lock_guard<std::mutex> guard(mutex);
                if (stopping) {
                    return;
                }
                queue.push_back(std::move(made));
            }
            ready.notify_one();
        }
    }

    // One buffer a turn, as the host's read of a buffer's worth takes one; a wait only when none
    // is queued, bounded as the host's waitForData.
    void consumeUntilStopped() {
        const auto timeout = std::chrono::duration<double>(READ_TIMEOUT_SECONDS);
        for (;;) {
            std::unique_ptr<HandBuffer> buffer;
            {
                std::unique_lock<std::mutex> guard(mutex);
                if (!ready.wait_for(guard, timeout,
                                    [this] { return stopping || !queue.empty(); })) {
                    continue;
                }
                if (stopping) {
                    return;
                }
                buffer = std::move(queue.front());
                queue.pop_front();
            }
            auto converted = std::make_unique<std::vector<double>>(
                buffer->samples.get(), buffer->samples.get() + BUFFER_SAMPLES);
            described = {buffer->firstSampleTime, buffer->sampleRate};
            consume(*converted);
        }
    }

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::unique_ptr<HandBuffer>> queue; // guarded by mutex
    bool stopping = false;                         // guarded by mutex
    // What the consumer keeps of the last buffer's description, as the converter does.
    struct {
        std::int64_t firstSampleTime;
        double sampleRate;
    } described{};
    std::thread producer;
    std::thread consumer;
};

// ---- The child: one side, some channels, one window; prints "cpu wall sum".

template <typename Channels>
int measureWindow(Channels& channels) {
    std::this_thread::sleep_for(SETTLE_TIME);
    const double processorStart = processorSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(WINDOW);
    const double processorUsed = processorSeconds() - processorStart;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    channels.clear();
    std::printf("%.9f %.9f %g\n", processorUsed, wall.count(), consumedSum.load());
    return 0;
}

int runChild(const std::string& side, int channelCount) {
    if (side == "tovancore") {
        tovancore::Converter converter(bravok::BkString(NUMERIC_CONVERTER_PATH));
        tovancore::NullEventHandler handler;
        std::vector<std::unique_ptr<SignalHost>> channels;
        for (int i = 0; i < channelCount; ++i) {
            channels.push_back(std::make_unique<SignalHost>(converter, handler));
        }
        return measureWindow(channels);
    }
    if (side == "handwritten") {
        std::vector<std::unique_ptr<HandChannel>> channels;
        for (int i = 0; i < channelCount; ++i) {
            channels.push_back(std::make_unique<HandChannel>());
        }
        return measureWindow(channels);
    }
    std::fprintf(stderr, "unknown side %s\n", side.c_str());
    return 2;
}

// ---- The parent: starts a child and reads back its figures.

struct ChildFigures {
    double processorSeconds = 0.0;
    double wallSeconds = 0.0;
};

bool runSide(const std::string& side, int channelCount, ChildFigures& figures) {
    int output[2];
    if (pipe(output) != 0) {
        return false;
    }
    std::string self = "/proc/self/exe";
    std::string child = CHILD_FLAG + side;
    std::string channels = CHANNELS_FLAG + std::to_string(channelCount);
    char* const arguments[] = {self.data(), child.data(), channels.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addclose(&actions, output[1]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        return false;
    }
    std::string text;
    char chunk[256];
    ssize_t got = 0;
    while ((got = read(output[0], chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text.c_str(), "%lf %lf", &figures.processorSeconds, &figures.wallSeconds) ==
               2 &&
           figures.wallSeconds > 0.0;
}

void pacedInput(benchmark::State& state, const char* side) {
    const int channelCount = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ChildFigures figures;
        if (!runSide(side, channelCount, figures)) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(figures.wallSeconds);
        state.counters["cpu_percent"] = 100.0 * figures.processorSeconds / figures.wallSeconds;
    }
}

constexpr int CHANNEL_COUNTS[] = {1, 64, 256};

std::string benchmarkName(int channelCount, const char* side) {
    return "paced_input_" + std::to_string(channelCount) + "/" + side;
}

double lowest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

double highest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// Every repetition is shown as well as the aggregates, with the lowest and highest figure: the
// median is what the table compares, the extremes what a single run of the bench may meet.
void registerBenchmarks() {
    for (const int channelCount : CHANNEL_COUNTS) {
        for (const char* side : {"tovancore", "handwritten"}) {
            benchmark::RegisterBenchmark(benchmarkName(channelCount, side).c_str(), pacedInput,
                                         side)
                ->Arg(channelCount)
                ->Repetitions(REPETITIONS)
                ->ComputeStatistics("min", lowest)
                ->ComputeStatistics("max", highest)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

std::vector<Comparison> comparisons() {
    std::vector<Comparison> rows;
    for (const int channelCount : CHANNEL_COUNTS) {
        const std::string channels =
            std::to_string(channelCount) + (channelCount == 1 ? " channel" : " channels");
        rows.push_back({"paced input, 48 kHz in 1 ms buffers, " + channels +
                            ": CPU of the process (one core = 100)",
                        "%",
                        {benchmarkName(channelCount, "tovancore"), "cpu_percent"},
                        {benchmarkName(channelCount, "handwritten"), "cpu_percent"},
                        Comparison::Target::RATIO_AT_MOST,
                        1.2});
    }
    return rows;
}

// The child's flags, or false when this is the parent.
bool childFlags(int argc, char** argv, std::string& side, int& channelCount) {
    bool child = false;
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], CHILD_FLAG, sizeof CHILD_FLAG - 1) == 0) {
            side = argv[index] + sizeof CHILD_FLAG - 1;
            child = true;
        } else if (std::strncmp(argv[index], CHANNELS_FLAG, sizeof CHANNELS_FLAG - 1) == 0) {
            channelCount = std::atoi(argv[index] + sizeof CHANNELS_FLAG - 1);
        }
    }
    return child;
}

} // namespace

int main(int argc, char** argv) {
    std::string side;
    int channelCount = 1;
    if (childFlags(argc, argv, side, channelCount)) {
        return runChild(side, channelCount);
    }
    registerBenchmarks();
    return tovanbench::runAndSummarise(argc, argv, comparisons());
}
