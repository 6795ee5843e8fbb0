#pragma once

#include "Eventually.hpp"
#include "FixtureTest.hpp"

#include <tovancore/tovancore.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace stress {

using fixture::eventually;

// A buffer's tag names who made it and where it stands in that producer's sequence.
constexpr int PRODUCER_STRIDE = 1000000;
inline int tagOf(int producer, int sequence) { return producer * PRODUCER_STRIDE + sequence; }
inline int producerOf(int tag) { return tag / PRODUCER_STRIDE; }
inline int sequenceOf(int tag) { return tag % PRODUCER_STRIDE; }

// Counts of buffers, in [1, 64]: never 0, so that every accepted buffer can be read again.
class CountSource {
public:
    explicit CountSource(unsigned int seed) : engine(seed) {}
    unsigned int next() { return counts(engine); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); }

private:
    std::mt19937 engine;
    std::uniform_int_distribution<unsigned int> counts{1, 64};
};

// What each producer delivered, refused or lost, checked once the run is over: every buffer of a
// producer was delivered at most once, in the order made, or it was refused and released once.
class Delivery {
public:
    Delivery(int producers, int perProducer)
        : perProducer(perProducer), delivered(producers, std::vector<int>(perProducer, 0)),
          last(producers, -1) {}

    // Client's or device's side, one thread at a time per Delivery object.
    void deliver(int tag) {
        const int producer = producerOf(tag);
        const int sequence = sequenceOf(tag);
        if (sequence <= last[producer]) {
            ++outOfOrder;
        }
        last[producer] = sequence;
        ++delivered[producer][sequence];
        ++deliveredTotal;
    }

    int deliveredCount() const { return deliveredTotal; }
    int outOfOrderCount() const { return outOfOrder; }
    int timesDelivered(int producer, int sequence) const { return delivered[producer][sequence]; }
    int producers() const { return static_cast<int>(delivered.size()); }
    int sequenceLength() const { return perProducer; }

private:
    const int perProducer;
    std::vector<std::vector<int>> delivered;
    std::vector<int> last;
    int deliveredTotal = 0;
    int outOfOrder = 0;
};

// The client's handler. It releases every event record and checks each data notification against
// the queue it reports on: a notification runs under the pipe's lock on the thread that moved the
// buffer, so asking the stream here sees exactly the queue that the total describes. A data
// notification on the client's own thread is wrong: the client only reads input and writes output,
// and flushing notifies nobody.
class CheckingHandler : public tovancore::Channel::IEventHandler {
public:
    // Called on the client's thread before any device or pump thread runs.
    void watch(tovancore::Channel& channel) {
        input = channel.getInputStream();
        output = channel.getOutputStream();
        clientThread = std::this_thread::get_id();
    }

    // Optional further checks of a total, run under the pipe's lock; false counts as wrong.
    std::function<bool(unsigned int)> receivedModel;
    std::function<bool(unsigned int)> sentModel;

    std::atomic<int> received{0};
    std::atomic<int> sent{0};
    std::atomic<int> wrongTotals{0};
    std::atomic<int> onClientThread{0};

private:
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override { info->release(); }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override { info->release(); }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override { info->release(); }

    void dataReceived(unsigned int total) override {
        ++received;
        note(input->getDataAvailable() == total && (!receivedModel || receivedModel(total)));
    }

    void dataSent(unsigned int total) override {
        ++sent;
        note(output->getDataAvailable() == total && (!sentModel || sentModel(total)));
    }

    void note(bool right) {
        if (!right) {
            ++wrongTotals;
        }
        if (std::this_thread::get_id() == clientThread) {
            ++onClientThread;
        }
    }

    tovancore::InputStream* input = nullptr;
    tovancore::OutputStream* output = nullptr;
    std::thread::id clientThread;
};

// The client's side of the fixture: the converter's data are TestDatum objects.
inline std::vector<int> readTags(tovancore::InputStream& stream, unsigned int count,
                                 unsigned int& countRead) {
    std::vector<void*> data;
    stream.read(count, data, countRead);
    std::vector<int> tags;
    tags.reserve(data.size());
    for (void* const datum : data) {
        tags.push_back(static_cast<fixture::TestDatum*>(datum)->tag);
    }
    return tags;
}

// The client's writes: the data in batches, each from the first datum not yet accepted, so that
// a refused datum is written again in a later batch. The stream accepts a prefix of each batch,
// which its result tells, since no datum has 0 counts.
class BatchWriter {
public:
    BatchWriter(tovancore::OutputStream& stream, std::vector<fixture::TestDatum*> data)
        : stream(stream), data(std::move(data)) {}

    void write(int batch) {
        batch = std::min(batch, static_cast<int>(data.size()) - next);
        unsigned int accepted =
            stream.write(std::vector<void*>(data.begin() + next, data.begin() + next + batch));
        int written = 0;
        while (written < batch && accepted >= data[next + written]->count) {
            accepted -= data[next + written]->count;
            ++written;
        }
        wrongResults += accepted != 0 ? 1 : 0;
        refused += written < batch ? 1 : 0;
        next += written;
    }

    bool done() const { return next == static_cast<int>(data.size()); }
    // Batches that ended with a refused datum, each of whose buffer the stream released.
    int refusals() const { return refused; }
    // Results that were no sum of the counts of a prefix of the batch.
    int wrongResultCount() const { return wrongResults; }

private:
    tovancore::OutputStream& stream;
    const std::vector<fixture::TestDatum*> data;
    int next = 0;
    int refused = 0;
    int wrongResults = 0;
};

// What every stress test sets up: the fixture converter and device in a channel with the given
// limits, a checking handler that watches it, the device's side of both streams, and the device
// threads of the test. The threads are joined by the test (joinThreads) before the checks.
class StressRig {
public:
    StressRig(unsigned int inputLimit, unsigned int outputLimit)
        : channel(FIXTURE_DEVICE_PATH, converter, handler, inputLimit, outputLimit),
          device(*fixture::TestDevice::last()) {
        handler.watch(channel);
    }

    tovancore::InputStream& input() { return *channel.getInputStream(); }
    tovancore::OutputStream& output() { return *channel.getOutputStream(); }
    // The streams as the device reaches them.
    tovanplugin::channel::IDataSink& sink() { return *device.control()->getDataSink(); }
    tovanplugin::channel::IDataSource& source() { return *device.control()->getDataSource(); }

    // Starts a device thread of the test.
    void spawn(std::function<void()> body) { threads.emplace_back(std::move(body)); }
    int threadCount() const { return static_cast<int>(threads.size()); }
    void joinThreads() {
        for (std::thread& thread : threads) {
            thread.join();
        }
        threads.clear();
    }

    // The client's loop: runs step until done() holds or a generous deadline has passed, and
    // returns whether done() holds.
    static bool driveUntil(const std::function<bool()>& done, const std::function<void()>& step) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            step();
        }
        return done();
    }

    tovancore::Converter converter{FIXTURE_CONVERTER_PATH};
    CheckingHandler handler;
    tovancore::Channel channel;
    fixture::TestDevice& device;

private:
    std::vector<std::thread> threads;
};

// Figures of a run, printed so that a reader of the test's output sees what it exercised.
inline void reportFigures(const char* name, int threads, int buffersMade, int buffersMoved,
                          int refused) {
    std::printf("[  figures ] %s: %d threads, %d buffers made, %d moved, %d refused\n", name,
                threads, buffersMade, buffersMoved, refused);
}

} // namespace stress
