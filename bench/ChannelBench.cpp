// The library through its public API, with the bench plug-ins: two threads through an input and
// an output stream against the baseline queue and a lock-free single-producer single-consumer
// queue, the processor time of an idle open channel, the
// rate at which a device asking for 0.1 ms is polled against a hand-written poller, and the
// latency of the output and input paths of a polled device.
#include "BaselineQueue.hpp"
#include "BenchReport.hpp"
#include "ProcessorSeconds.hpp"
#include "SpscQueue.hpp"
#include "support/BenchBuffer.hpp"
#include "support/BenchRig.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <vector>

namespace {

using tovanbench::BaselineQueue;
using tovanbench::BenchBuffer;
using tovanbench::Comparison;
using tovanbench::DeviceSettings;
using tovanbench::processorSeconds;
using tovanbench::SpscQueue;
using tovanplugin::IDataBuffer;

constexpr int REPETITIONS = 5;
constexpr double MIN_SECONDS = 0.3;
constexpr double WARM_UP_SECONDS = 0.05;
constexpr unsigned int LIMIT = 1000;       // counts, one per buffer
constexpr unsigned int BATCH = 100;        // counts per client read() or write()
constexpr std::size_t RING_SIZE = 1 << 16; // buffers the baseline producers cycle through
constexpr auto SETTLE_TIME = std::chrono::milliseconds(200);
constexpr auto IDLE_TIME = std::chrono::seconds(3);
constexpr int OUTPUT_SAMPLES = 5000;
constexpr int INPUT_SAMPLES = 1000;
constexpr auto SAMPLE_DEADLINE = std::chrono::seconds(2);
constexpr double FAST_POLL_SECONDS = 100e-6;
constexpr auto POLL_TIME = std::chrono::seconds(1);

// A converter and an open channel over a bench device made from settings; closed and termed at
// the end. The handler must outlive it.
class OpenChannel {
public:
    OpenChannel(const DeviceSettings& settings, unsigned int inputLimit, unsigned int outputLimit,
                tovancore::Channel::IEventHandler& handler)
        : converter(bravok::BkString(BENCH_CONVERTER_PATH)),
          channel(devicePath(settings), converter, handler, inputLimit, outputLimit) {
        std::map<std::string, void*> none;
        std::map<std::string, void*> customProperties;
        channel.init(none, customProperties);
        channel.open(none);
    }
    OpenChannel(const OpenChannel&) = delete;
    OpenChannel& operator=(const OpenChannel&) = delete;
    ~OpenChannel() {
        channel.close();
        channel.term();
    }

    tovancore::InputStream& input() { return *channel.getInputStream(); }
    tovancore::OutputStream& output() { return *channel.getOutputStream(); }

private:
    // The device module reads the settings in its factory, during the channel's constructor.
    static bravok::BkString devicePath(const DeviceSettings& settings) {
        tovanbench::deviceSettings() = settings;
        tovanbench::probe().inputPending.store(false);
        return bravok::BkString(BENCH_DEVICE_PATH);
    }

    tovancore::Converter converter;
    tovancore::Channel channel;
};

// A client's handler on cache lines of its own, as a long-lived object usually is: the device's
// thread reads its vtable on every buffer, and a handler on the client loop's stack beside the
// counters that loop writes would turn each of those reads into a miss the library never made.
struct alignas(64) LoneHandler : tovancore::NullEventHandler {};

// Records when data arrived; dataReceived runs on the input pump's thread.
class ArrivalHandler : public tovancore::NullEventHandler {
public:
    std::atomic<std::int64_t> lastArrivalNanoseconds{0};
    std::atomic<std::uint64_t> arrivals{0};

private:
    void dataReceived(unsigned int) override {
        lastArrivalNanoseconds.store(tovanbench::nowNanoseconds(), std::memory_order_relaxed);
        arrivals.fetch_add(1, std::memory_order_release);
    }
};

// A thread that runs step() until the object ends.
class Worker {
public:
    template <typename Step>
    explicit Worker(Step step)
        : thread([this, step]() mutable {
              while (!stopping.load(std::memory_order_relaxed)) {
                  step();
              }
          }) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        stopping.store(true, std::memory_order_relaxed);
        thread.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::thread thread;
};

void inputStreamTwoThreads(benchmark::State& state) {
    LoneHandler handler;
    DeviceSettings settings;
    settings.input = DeviceSettings::Input::PUSHED;
    OpenChannel open(settings, LIMIT, 0, handler);
    tovancore::InputStream& input = open.input();
    std::vector<void*> data;
    unsigned int countRead = 0;
    std::size_t moved = 0;
    for (auto _ : state) {
        input.read(BATCH, data, countRead);
        moved += data.size();
        if (data.empty()) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(moved));
}

// The public path on one thread: the device side's write of one buffer, then the client's
// read(1), which converts it (the bench converter hands the buffer back) and releases it.
void inputStreamOneThread(benchmark::State& state) {
    tovancore::NullEventHandler handler;
    DeviceSettings settings;
    settings.input = DeviceSettings::Input::BY_PROGRAM;
    BenchBuffer buffer;
    OpenChannel open(settings, LIMIT, 0, handler);
    tovancore::InputStream& input = open.input();
    tovanplugin::channel::IDataSink* const sink = tovanbench::probe().inputSink.load();
    std::vector<void*> data;
    unsigned int countRead = 0;
    for (auto _ : state) {
        sink->write(&buffer);
        input.read(1, data, countRead);
        benchmark::DoNotOptimize(data.data());
    }
    if (data.size() != 1) {
        state.SkipWithError("the stream handed out nothing");
    }
}

// The same work by hand: a buffer into the baseline queue, then out into a reused list, each
// turned into the client's datum (the buffer itself, as the bench converter does) and released.
void inputBaselineOneThread(benchmark::State& state) {
    BenchBuffer buffer;
    BaselineQueue queue(LIMIT);
    std::vector<void*> data;
    for (auto _ : state) {
        queue.write(&buffer);
        data.clear();
        IDataBuffer* taken = nullptr;
        unsigned int countRead = 0;
        while (countRead < 1 && queue.read(taken)) {
            countRead += taken->getCount();
            data.push_back(taken);
            taken->release();
        }
        benchmark::DoNotOptimize(data.data());
    }
}

// What the headers require of the one-thread path, done over the deque and mutex: the device
// side's write through a virtual sink, the client's handler told under the lock, the buffer
// turned into the client's datum through the converter's module, and released through
// DataBufferDeleter.
class SameWorkSink {
public:
    virtual bool write(IDataBuffer* buffer) = 0;
    virtual ~SameWorkSink() = default;
};

class SameWorkQueue final : public SameWorkSink {
public:
    SameWorkQueue(unsigned int limit, tovancore::Channel::IEventHandler& handler)
        : limit(limit), handler(handler) {}

    bool write(IDataBuffer* buffer) override {
        const unsigned int bufferCount = buffer->getCount();
        std::lock_guard<std::mutex> guard(mutex);
        if (count >= limit) {
            return false;
        }
        buffers.push_back(buffer);
        count += bufferCount;
        handler.dataReceived(count);
        return true;
    }

    bool read(IDataBuffer*& buffer) {
        std::lock_guard<std::mutex> guard(mutex);
        if (buffers.empty()) {
            buffer = nullptr;
            return false;
        }
        buffer = buffers.front();
        buffers.pop_front();
        count -= buffer->getCount();
        return true;
    }

private:
    std::mutex mutex;
    std::deque<IDataBuffer*> buffers;
    unsigned int count = 0;
    const unsigned int limit;
    tovancore::Channel::IEventHandler& handler;
};

void inputSameWorkOneThread(benchmark::State& state) {
    tovancore::NullEventHandler handler;
    tovancore::Converter converter(bravok::BkString(BENCH_CONVERTER_PATH));
    BenchBuffer buffer;
    SameWorkQueue queue(LIMIT, handler);
    SameWorkSink* const sink = &queue;
    benchmark::DoNotOptimize(sink);
    std::vector<void*> data;
    for (auto _ : state) {
        sink->write(&buffer);
        data.clear();
        IDataBuffer* taken = nullptr;
        unsigned int countRead = 0;
        while (countRead < 1 && queue.read(taken)) {
            countRead += taken->getCount();
            const std::unique_ptr<IDataBuffer, tovandevkit::DataBufferDeleter> held(taken);
            data.push_back(converter.convertDataToClient(held.get()));
        }
        benchmark::DoNotOptimize(data.data());
    }
}

// The same shape as the input stream: a producer writing as fast as the queue accepts, and a
// consumer taking whole buffers until it has BATCH counts or the queue is empty, then releasing
// each. Queue: BaselineQueue or SpscQueue.
template <typename Queue>
void inputPeerTwoThreads(benchmark::State& state) {
    std::vector<BenchBuffer> ring(RING_SIZE); // outlives the producer and the queue
    Queue queue(LIMIT);
    std::size_t next = 0;
    Worker producer([&] {
        IDataBuffer* const buffer = &ring[next & (RING_SIZE - 1)];
        if (queue.write(buffer)) {
            ++next;
        } else {
            buffer->release();
            std::this_thread::yield();
        }
    });
    std::vector<IDataBuffer*> taken;
    std::size_t moved = 0;
    for (auto _ : state) {
        unsigned int countRead = 0;
        IDataBuffer* buffer = nullptr;
        while (countRead < BATCH && queue.read(buffer)) {
            taken.push_back(buffer);
            countRead += buffer->getCount();
        }
        for (IDataBuffer* const done : taken) {
            done->release();
        }
        moved += taken.size();
        if (taken.empty()) {
            std::this_thread::yield();
        }
        taken.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(moved));
}

// A device thread pushing 64-count buffers through the channel's IDataSink while the client
// polls with read(4096) in a loop, as the tool and many hosts do; the limit is 4096 counts and
// the two threads are pinned to two processors of their own. A look at an empty queue must not
// slow the writer. Reports the buffers moved per second and the share of reads that found none.
constexpr unsigned int POLLED_BUFFER_COUNT = 64;
constexpr unsigned int POLLED_LIMIT = 4096;
constexpr unsigned int POLLED_READ = 4096;

// The processors the process may run on, as the first call found them (before any pinning).
const cpu_set_t& allowedProcessors() {
    static const cpu_set_t allowed = [] {
        cpu_set_t found;
        CPU_ZERO(&found);
        if (sched_getaffinity(0, sizeof found, &found) != 0) {
            CPU_ZERO(&found);
        }
        return found;
    }();
    return allowed;
}

// Pins the calling thread to the index-th of the allowed processors, or leaves it where it is
// when there are fewer.
void pinToAllowedProcessor(unsigned int index) {
    const cpu_set_t& allowed = allowedProcessors();
    unsigned int seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed) && seen++ == index) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            return;
        }
    }
}

// Lets the calling thread run on every allowed processor again.
void unpin() {
    if (CPU_COUNT(&allowedProcessors()) != 0) {
        pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), &allowedProcessors());
    }
}

void reportPolling(benchmark::State& state, std::uint64_t moved, std::uint64_t reads,
                   std::uint64_t emptyReads) {
    state.SetItemsProcessed(static_cast<std::int64_t>(moved));
    state.counters["empty_read_share"] =
        reads == 0 ? 0.0 : static_cast<double>(emptyReads) / static_cast<double>(reads);
}

void pushedPollingClient(benchmark::State& state) {
    LoneHandler handler;
    DeviceSettings settings;
    settings.input = DeviceSettings::Input::BY_PROGRAM;
    std::vector<BenchBuffer> ring(RING_SIZE, BenchBuffer(POLLED_BUFFER_COUNT));
    OpenChannel open(settings, POLLED_LIMIT, 0, handler);
    tovancore::InputStream& input = open.input();
    tovanplugin::channel::IDataSink* const sink = tovanbench::probe().inputSink.load();
    std::atomic<bool> stopping{false};
    allowedProcessors(); // found before this thread is pinned
    std::thread device([&] {
        pinToAllowedProcessor(1);
        std::size_t next = 0;
        while (!stopping.load(std::memory_order_relaxed)) {
            if (sink->write(&ring[next & (RING_SIZE - 1)])) {
                ++next;
            }
        }
    });
    pinToAllowedProcessor(0);
    std::vector<void*> data;
    unsigned int countRead = 0;
    std::uint64_t moved = 0;
    std::uint64_t reads = 0;
    std::uint64_t emptyReads = 0;
    for (auto _ : state) {
        input.read(POLLED_READ, data, countRead);
        moved += data.size();
        ++reads;
        emptyReads += data.empty() ? 1 : 0;
    }
    stopping.store(true);
    device.join();
    unpin();
    reportPolling(state, moved, reads, emptyReads);
}

// The same work over the deque and mutex: the producer writes 64-count buffers as fast as the
// queue takes them, the consumer takes whole buffers until it has 4096 counts or none is left,
// turns each into its datum (the buffer itself) and releases it.
void pushedPollingPeer(benchmark::State& state) {
    std::vector<BenchBuffer> ring(RING_SIZE, BenchBuffer(POLLED_BUFFER_COUNT));
    BaselineQueue queue(POLLED_LIMIT);
    std::atomic<bool> stopping{false};
    allowedProcessors(); // found before this thread is pinned
    std::thread device([&] {
        pinToAllowedProcessor(1);
        std::size_t next = 0;
        while (!stopping.load(std::memory_order_relaxed)) {
            IDataBuffer* const buffer = &ring[next & (RING_SIZE - 1)];
            if (queue.write(buffer)) {
                ++next;
            } else {
                buffer->release();
            }
        }
    });
    pinToAllowedProcessor(0);
    std::vector<void*> data;
    std::uint64_t moved = 0;
    std::uint64_t reads = 0;
    std::uint64_t emptyReads = 0;
    for (auto _ : state) {
        data.clear();
        unsigned int countRead = 0;
        IDataBuffer* taken = nullptr;
        while (countRead < POLLED_READ && queue.read(taken)) {
            countRead += taken->getCount();
            data.push_back(taken);
            taken->release();
        }
        benchmark::DoNotOptimize(data.data());
        moved += data.size();
        ++reads;
        emptyReads += data.empty() ? 1 : 0;
    }
    stopping.store(true);
    device.join();
    unpin();
    reportPolling(state, moved, reads, emptyReads);
}

std::vector<void*> clientData(std::vector<BenchBuffer>& buffers) {
    std::vector<void*> data;
    for (BenchBuffer& buffer : buffers) {
        data.push_back(static_cast<IDataBuffer*>(&buffer));
    }
    return data;
}

void outputStreamTwoThreads(benchmark::State& state) {
    LoneHandler handler;
    DeviceSettings settings;
    settings.output = DeviceSettings::Output::DRAINED;
    // Made before the channel: buffers still queued are released when it is termed.
    std::vector<BenchBuffer> buffers(BATCH);
    const std::vector<void*> data = clientData(buffers);
    OpenChannel open(settings, 0, LIMIT, handler);
    tovancore::OutputStream& output = open.output();
    std::size_t moved = 0;
    for (auto _ : state) {
        const unsigned int accepted = output.write(data);
        moved += accepted;
        if (accepted == 0) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(moved));
}

// The same shape as the output stream: the client queues a batch until a buffer is refused
// (and released), a consumer takes buffers out as soon as they are there and releases them.
// Queue: BaselineQueue or SpscQueue.
template <typename Queue>
void outputPeerTwoThreads(benchmark::State& state) {
    std::vector<BenchBuffer> buffers(BATCH); // outlives the consumer, which releases them
    Queue queue(LIMIT);
    Worker consumer([&] {
        IDataBuffer* buffer = nullptr;
        if (queue.read(buffer)) {
            buffer->release();
        } else {
            std::this_thread::yield();
        }
    });
    std::size_t moved = 0;
    for (auto _ : state) {
        std::size_t accepted = 0;
        for (BenchBuffer& buffer : buffers) {
            if (!queue.write(&buffer)) {
                buffer.release();
                break;
            }
            ++accepted;
        }
        moved += accepted;
        if (accepted == 0) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(moved));
}

// Every thread of the process, while an open channel's two pumps have nothing to move.
void idleOpenChannel(benchmark::State& state) {
    tovancore::NullEventHandler handler;
    DeviceSettings settings;
    settings.input = DeviceSettings::Input::POLLED;
    settings.output = DeviceSettings::Output::POLLED;
    settings.inputPollInterval = 0.1;
    settings.outputPollInterval = 0.1;
    for (auto _ : state) {
        OpenChannel open(settings, LIMIT, LIMIT, handler);
        std::this_thread::sleep_for(SETTLE_TIME);
        const double processStart = processorSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(IDLE_TIME);
        const double processUsed = processorSeconds() - processStart;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
        state.SetIterationTime(wall.count());
        state.counters["cpu_percent"] = 100.0 * processUsed / wall.count();
    }
}

// Polls of the bench device per second, while it has no data and asks for FAST_POLL_SECONDS.
void pollRate(benchmark::State& state) {
    tovancore::NullEventHandler handler;
    DeviceSettings settings;
    settings.input = DeviceSettings::Input::POLLED;
    settings.inputPollInterval = FAST_POLL_SECONDS;
    std::atomic<std::uint64_t>& polls = tovanbench::probe().inputPolls;
    for (auto _ : state) {
        OpenChannel open(settings, LIMIT, 0, handler);
        std::this_thread::sleep_for(SETTLE_TIME);
        const std::uint64_t before = polls.load();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(POLL_TIME);
        const std::uint64_t counted = polls.load() - before;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(wall.count());
        state.counters["polls_per_second"] = static_cast<double>(counted) / wall.count();
    }
}

// What a user would write by hand for the same device: a thread of its own that asks the same
// question every FAST_POLL_SECONDS, on a schedule of absolute deadlines of the monotonic clock,
// with the thread's timer slack lowered so that each sleep ends close to its deadline.
void pollRatePeer(benchmark::State& state) {
    std::atomic<bool> pending{false};
    std::atomic<std::uint64_t> polls{0};
    std::atomic<bool> stopping{false};
    std::thread poller([&] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        constexpr long STEP = static_cast<long>(FAST_POLL_SECONDS * 1e9);
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        while (!stopping.load(std::memory_order_relaxed)) {
            polls.fetch_add(1, std::memory_order_relaxed);
            benchmark::DoNotOptimize(pending.load(std::memory_order_acquire));
            deadline.tv_nsec += STEP;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_nsec -= 1000000000L;
                ++deadline.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        }
    });
    for (auto _ : state) {
        const std::uint64_t before = polls.load();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(POLL_TIME);
        const std::uint64_t counted = polls.load() - before;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(wall.count());
        state.counters["polls_per_second"] = static_cast<double>(counted) / wall.count();
    }
    stopping.store(true);
    poller.join();
}

void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    const std::size_t n = microseconds.size();
    state.counters["median_us"] = microseconds[n / 2];
    state.counters["p99_us"] =
        microseconds[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n))) - 1];
    state.counters["max_us"] = microseconds.back();
}

// Spins until counter differs from before; false once the deadline has passed.
template <typename Counter>
bool awaitChange(const Counter& counter, std::uint64_t before) {
    const auto deadline = std::chrono::steady_clock::now() + SAMPLE_DEADLINE;
    while (counter.load(std::memory_order_acquire) == before) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

// From the client's write() to the device's polled write(); the device always has space, and
// before each write the output pump has had time to go back to waiting for data.
void outputLatency(benchmark::State& state) {
    tovancore::NullEventHandler handler;
    DeviceSettings settings;
    settings.output = DeviceSettings::Output::POLLED;
    settings.outputPollInterval = 0.1;
    std::vector<BenchBuffer> buffers(1);
    const std::vector<void*> data = clientData(buffers);
    OpenChannel open(settings, 0, LIMIT, handler);
    tovancore::OutputStream& output = open.output();
    tovanbench::Probe& probe = tovanbench::probe();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int sample = 0; sample < OUTPUT_SAMPLES; ++sample) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::uint64_t before = probe.outputWrites.load(std::memory_order_acquire);
            const std::int64_t written = tovanbench::nowNanoseconds();
            output.write(data);
            if (!awaitChange(probe.outputWrites, before)) {
                state.SkipWithError("the device's polled write was not called");
                return;
            }
            samples.push_back(
                static_cast<double>(probe.lastOutputWriteNanoseconds.load() - written) / 1e3);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    reportPercentiles(state, samples);
}

// From the device's data becoming available to the client's dataReceived, with the device
// polled every pollInterval seconds; the moments data appears are spread over the poll interval.
void inputLatency(benchmark::State& state, double pollInterval) {
    ArrivalHandler handler;
    DeviceSettings settings;
    settings.input = DeviceSettings::Input::POLLED;
    settings.inputPollInterval = pollInterval;
    OpenChannel open(settings, LIMIT, 0, handler);
    tovancore::InputStream& input = open.input();
    tovanbench::Probe& probe = tovanbench::probe();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap(0, 1000);
    std::vector<void*> data;
    unsigned int countRead = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int sample = 0; sample < INPUT_SAMPLES; ++sample) {
            std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
            const std::uint64_t before = handler.arrivals.load(std::memory_order_acquire);
            const std::int64_t available = tovanbench::nowNanoseconds();
            probe.inputPending.store(true, std::memory_order_release);
            if (!awaitChange(handler.arrivals, before)) {
                state.SkipWithError("dataReceived was not called");
                return;
            }
            samples.push_back(
                static_cast<double>(handler.lastArrivalNanoseconds.load() - available) / 1e3);
            input.read(1, data, countRead);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    reportPercentiles(state, samples);
}

constexpr int WAKE_SAMPLES = 1000;

// From a device thread's write into the input stream to the return of the client's waitForData,
// which sleeps meanwhile.
void waitLatency(benchmark::State& state) {
    tovancore::NullEventHandler handler;
    DeviceSettings settings;
    settings.input = DeviceSettings::Input::ON_DEMAND;
    OpenChannel open(settings, LIMIT, 0, handler);
    tovancore::InputStream& input = open.input();
    tovanbench::Probe& probe = tovanbench::probe();
    const double deadline = std::chrono::duration<double>(SAMPLE_DEADLINE).count();
    std::vector<void*> data;
    unsigned int countRead = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int sample = 0; sample < WAKE_SAMPLES; ++sample) {
            probe.inputRequests.fetch_add(1, std::memory_order_release);
            if (!input.waitForData(1, deadline)) {
                state.SkipWithError("waitForData timed out");
                return;
            }
            const std::int64_t woken = tovanbench::nowNanoseconds();
            const std::int64_t written =
                probe.lastInputWriteNanoseconds.load(std::memory_order_acquire);
            samples.push_back(static_cast<double>(woken - written) / 1e3);
            input.read(1, data, countRead);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    reportPercentiles(state, samples);
}

// The floor of waitLatency: the same two threads, the same delay, and a plain condition
// variable in place of the stream.
void conditionVariableWake(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable woken;
    std::uint64_t delivered = 0; // guarded by mutex
    std::atomic<std::int64_t> notified{0};
    std::atomic<std::uint64_t> requested{0};
    std::atomic<bool> stopping{false};
    std::thread device([&] {
        std::uint64_t served = 0;
        while (!stopping.load(std::memory_order_relaxed)) {
            if (requested.load(std::memory_order_acquire) == served) {
                std::this_thread::yield();
                continue;
            }
            ++served;
            std::this_thread::sleep_for(tovanbench::WRITE_DELAY);
            notified.store(tovanbench::nowNanoseconds(), std::memory_order_release);
            {
                std::lock_guard<std::mutex> guard(mutex);
                ++delivered;
            }
            woken.notify_one();
        }
    });
    std::uint64_t requests = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int sample = 0; sample < WAKE_SAMPLES; ++sample) {
            ++requests;
            std::unique_lock<std::mutex> guard(mutex);
            requested.fetch_add(1, std::memory_order_release);
            woken.wait(guard, [&] { return delivered == requests; });
            const std::int64_t wokenAt = tovanbench::nowNanoseconds();
            samples.push_back(
                static_cast<double>(wokenAt - notified.load(std::memory_order_acquire)) / 1e3);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    stopping.store(true);
    device.join();
    reportPercentiles(state, samples);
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
    const auto oneThread = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true)
            ->MinWarmUpTime(WARM_UP_SECONDS)
            ->MinTime(MIN_SECONDS)
            ->Unit(benchmark::kNanosecond);
    };
    oneThread(
        benchmark::RegisterBenchmark("input_stream_one_thread/tovancore", inputStreamOneThread));
    oneThread(
        benchmark::RegisterBenchmark("input_stream_one_thread/baseline", inputBaselineOneThread));
    oneThread(
        benchmark::RegisterBenchmark("input_stream_one_thread/same_work", inputSameWorkOneThread));
    throughput(
        benchmark::RegisterBenchmark("input_stream_two_threads/tovancore", inputStreamTwoThreads));
    throughput(benchmark::RegisterBenchmark("input_stream_two_threads/baseline",
                                            inputPeerTwoThreads<BaselineQueue>));
    throughput(benchmark::RegisterBenchmark("input_stream_two_threads/spsc",
                                            inputPeerTwoThreads<SpscQueue>));
    throughput(benchmark::RegisterBenchmark("pushed_polling_client/tovancore", pushedPollingClient)
                   ->Repetitions(9));
    throughput(benchmark::RegisterBenchmark("pushed_polling_client/baseline", pushedPollingPeer)
                   ->Repetitions(9));
    throughput(benchmark::RegisterBenchmark("output_stream_two_threads/tovancore",
                                            outputStreamTwoThreads));
    throughput(benchmark::RegisterBenchmark("output_stream_two_threads/baseline",
                                            outputPeerTwoThreads<BaselineQueue>));
    throughput(benchmark::RegisterBenchmark("output_stream_two_threads/spsc",
                                            outputPeerTwoThreads<SpscQueue>));
    const auto once = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    once(benchmark::RegisterBenchmark("idle_open_channel/tovancore", idleOpenChannel));
    once(benchmark::RegisterBenchmark("output_latency/tovancore", outputLatency));
    once(benchmark::RegisterBenchmark("input_latency/tovancore", inputLatency, 0.001));
    once(benchmark::RegisterBenchmark("input_latency_fast_poll/tovancore", inputLatency,
                                      FAST_POLL_SECONDS));
    const auto polling = [](benchmark::internal::Benchmark* benchmark) {
        benchmark->Repetitions(REPETITIONS)
            ->ReportAggregatesOnly(true)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    polling(benchmark::RegisterBenchmark("poll_rate_fast/tovancore", pollRate));
    polling(benchmark::RegisterBenchmark("poll_rate_fast/peer", pollRatePeer));
    once(benchmark::RegisterBenchmark("wait_latency/tovancore", waitLatency));
    once(benchmark::RegisterBenchmark("wait_latency/baseline", conditionVariableWake));
}

std::vector<Comparison> comparisons() {
    using Target = Comparison::Target;
    return {
        {"input stream, one thread: device side write, then read(1); peer: deque+mutex",
         "ns",
         {"input_stream_one_thread/tovancore", ""},
         {"input_stream_one_thread/baseline", ""},
         Target::RATIO_AT_MOST,
         1.0},
        {"input stream, one thread: the same; peer: deque+mutex doing the same work (virtual "
         "sink write, handler under the lock, converter through its module, release through "
         "DataBufferDeleter)",
         "ns",
         {"input_stream_one_thread/tovancore", ""},
         {"input_stream_one_thread/same_work", ""},
         Target::RATIO_AT_MOST,
         1.2},
        {"input stream, two threads: device writes, client read(100)",
         "buffers/s",
         {"input_stream_two_threads/tovancore", "items_per_second"},
         {"input_stream_two_threads/baseline", "items_per_second"},
         Target::RATIO_AT_LEAST,
         1.0},
        {"output stream, two threads: client write(100), device drains",
         "buffers/s",
         {"output_stream_two_threads/tovancore", "items_per_second"},
         {"output_stream_two_threads/baseline", "items_per_second"},
         Target::RATIO_AT_LEAST,
         1.0},
        {"input stream, two threads: device writes, client read(100); peer: lock-free SPSC queue",
         "buffers/s",
         {"input_stream_two_threads/tovancore", "items_per_second"},
         {"input_stream_two_threads/spsc", "items_per_second"},
         Target::RATIO_AT_LEAST,
         0.5},
        {"output stream, two threads: client write(100), device drains; peer: lock-free SPSC "
         "queue",
         "buffers/s",
         {"output_stream_two_threads/tovancore", "items_per_second"},
         {"output_stream_two_threads/spsc", "items_per_second"},
         Target::RATIO_AT_LEAST,
         0.5},
        {"device thread pushing 64-count buffers, client polling read(4096), limit 4096, both "
         "pinned; peer: deque+mutex doing the same",
         "buffers/s",
         {"pushed_polling_client/tovancore", "items_per_second"},
         {"pushed_polling_client/baseline", "items_per_second"},
         Target::RATIO_AT_LEAST,
         1.7},
        {"the same, share of the client's reads that found no buffer",
         "",
         {"pushed_polling_client/tovancore", "empty_read_share"},
         {"pushed_polling_client/baseline", "empty_read_share"},
         Target::NONE,
         0.0},
        {"idle open channel, polled input and output at 100 ms: CPU of one core",
         "%",
         {"idle_open_channel/tovancore", "cpu_percent"},
         {},
         Target::VALUE_AT_MOST,
         0.1},
        {"output latency, client write to device write: median",
         "us",
         {"output_latency/tovancore", "median_us"},
         {},
         Target::VALUE_AT_MOST,
         50.0},
        {"output latency, client write to device write: p99",
         "us",
         {"output_latency/tovancore", "p99_us"},
         {},
         Target::VALUE_AT_MOST,
         500.0},
        {"input latency, data available to dataReceived (1 ms poll): median",
         "us",
         {"input_latency/tovancore", "median_us"},
         {},
         Target::NONE,
         0.0},
        {"input latency, data available to dataReceived (1 ms poll): p99",
         "us",
         {"input_latency/tovancore", "p99_us"},
         {},
         Target::NONE,
         0.0},
        {"polls per second of a device asking for 0.1 ms, peer: hand-written precise poller",
         "polls/s",
         {"poll_rate_fast/tovancore", "polls_per_second"},
         {"poll_rate_fast/peer", "polls_per_second"},
         Target::RATIO_AT_LEAST,
         0.9},
        {"input latency, data available to dataReceived (0.1 ms poll): median",
         "us",
         {"input_latency_fast_poll/tovancore", "median_us"},
         {},
         Target::VALUE_AT_MOST,
         100.0},
        {"input latency, data available to dataReceived (0.1 ms poll): p99",
         "us",
         {"input_latency_fast_poll/tovancore", "p99_us"},
         {},
         Target::NONE,
         0.0},
        {"wait latency, device write to waitForData's return: median (baseline: a condition "
         "variable)",
         "us",
         {"wait_latency/tovancore", "median_us"},
         {"wait_latency/baseline", "median_us"},
         Target::RATIO_AT_MOST,
         2.0},
        {"wait latency, device write to waitForData's return: p99",
         "us",
         {"wait_latency/tovancore", "p99_us"},
         {"wait_latency/baseline", "p99_us"},
         Target::NONE,
         0.0},
    };
}

} // namespace

int main(int argc, char** argv) {
    tovanbench::leaveSingleThreadedStart(); // the one-thread rows come first
    registerBenchmarks();
    return tovanbench::runAndSummarise(argc, argv, comparisons());
}
