// Several device threads push buffers of random counts into an asynchronous input stream, with or
// without the input pump moving the device's own queue as well, while the client reads.
#include "StressSupport.hpp"

using fixture::TestBuffer;
using fixture::TestDevice;
using stress::CheckingHandler;
using stress::CountSource;
using stress::Delivery;

namespace {

struct InputCase {
    const char* name;
    bool polled; // the input pump moves the device's own queue, filled by a feeder thread
    int pushers; // device threads writing into the stream's sink themselves
    int perProducer;
};

void PrintTo(const InputCase& param, std::ostream* out) { *out << param.name; }

constexpr unsigned int LIMIT = 256;

// The count of the buffer this thread is writing into the stream's sink, 0 on other threads.
thread_local unsigned int pushingCount = 0;

class InputStress : public fixture::FixtureTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputStress, DeliversEveryBufferOnceInOrderOrRefusesAndReleasesIt) {
    const InputCase& param = GetParam();
    TestDevice::script().hasSink = false;
    TestDevice::script().polledInput = param.polled;
    const int producers = param.pushers + (param.polled ? 1 : 0);
    const int feeder = param.pushers; // the producer index of the device's own queue

    stress::StressRig rig(LIMIT, 0);
    CheckingHandler& handler = rig.handler;
    TestDevice& device = rig.device;
    tovancore::InputStream& stream = rig.input();
    tovanplugin::channel::IDataSink& sink = rig.sink();

    // Counts accepted from the pushers, kept under the pipe's lock by the model; counts read by
    // the client, published after each read. Whatever the interleaving, the queue holds at least
    // the buffer just written and at most what was accepted minus what was read.
    unsigned long acceptedCounts = 0;
    std::atomic<unsigned long> readCounts{0};
    handler.receivedModel = [&](unsigned int total) {
        if (pushingCount == 0) {
            return true; // the pump's buffer, whose count only the device's queue knew
        }
        acceptedCounts += pushingCount;
        const bool bounded = param.polled || total <= acceptedCounts - readCounts.load();
        return bounded && total >= pushingCount && total < LIMIT + pushingCount;
    };

    std::vector<std::vector<int>> refused(producers);
    std::vector<TestBuffer*> fed;
    std::atomic<int> finished{0};
    for (int producer = 0; producer < param.pushers; ++producer) {
        rig.spawn([&, producer] {
            CountSource counts(static_cast<unsigned int>(producer + 1));
            for (int sequence = 0; sequence < param.perProducer; ++sequence) {
                const unsigned int count = counts.next();
                TestBuffer* const buffer =
                    ledger().makeBuffer(count, stress::tagOf(producer, sequence));
                pushingCount = count;
                const bool accepted = sink.write(buffer);
                pushingCount = 0;
                if (!accepted) {
                    refused[producer].push_back(sequence);
                    std::this_thread::sleep_for(std::chrono::microseconds(20)); // let the reader on
                }
            }
            ++finished;
        });
    }
    if (param.polled) {
        fed.reserve(param.perProducer);
        rig.spawn([&] {
            CountSource counts(77);
            for (int sequence = 0; sequence < param.perProducer; ++sequence) {
                while (device.input().queued() > 32) {
                    std::this_thread::yield();
                }
                TestBuffer* const buffer =
                    ledger().makeBuffer(counts.next(), stress::tagOf(feeder, sequence));
                fed.push_back(buffer);
                device.input().queue(buffer);
            }
            ++finished;
        });
    }

    SCOPED_TRACE("phase: producing and reading");
    rig.channel.open({});
    Delivery delivery(producers, param.perProducer);
    unsigned long deliveredCounts = 0;
    CountSource client(99);
    // Done once every producer has finished and every buffer made has ended: read and released
    // after conversion, or refused and released.
    const auto allEnded = [&] {
        return finished.load() == rig.threadCount() && stream.getDataAvailable() == 0 &&
               device.input().queued() == 0 && ledger().unreleased() == 0;
    };
    const bool ended = rig.driveUntil(allEnded, [&] {
        unsigned int countRead = 0;
        const auto tags =
            stress::readTags(stream, static_cast<unsigned int>(client.between(1, 200)), countRead);
        readCounts += countRead;
        deliveredCounts += countRead;
        for (const int tag : tags) {
            delivery.deliver(tag);
        }
        if (tags.empty()) {
            std::this_thread::yield();
        }
    });
    const int threads = rig.threadCount();
    rig.joinThreads();
    ASSERT_TRUE(ended) << "buffers still unaccounted for at the deadline";
    rig.channel.close();
    rig.channel.term();

    SCOPED_TRACE("phase: checking every buffer's end");

    int refusedTotal = 0;
    for (int producer = 0; producer < producers; ++producer) {
        std::vector<bool> wasRefused(param.perProducer, false);
        for (const int sequence : refused[producer]) {
            wasRefused[sequence] = true;
        }
        for (int sequence = 0; sequence < param.perProducer; ++sequence) {
            const int times = delivery.timesDelivered(producer, sequence);
            ASSERT_LE(times, 1) << "producer " << producer << " buffer " << sequence;
            if (producer == feeder && param.polled) {
                // The pump's write can lose a race for the last space to a pusher; the stream
                // then releases the buffer, which the ledger shows.
                if (times == 0) {
                    ASSERT_EQ(fed[sequence]->releaseCount(), 1);
                    ++refusedTotal;
                }
                continue;
            }
            ASSERT_EQ(times + (wasRefused[sequence] ? 1 : 0), 1)
                << "producer " << producer << " buffer " << sequence;
            refusedTotal += wasRefused[sequence] ? 1 : 0;
        }
    }
    EXPECT_EQ(delivery.outOfOrderCount(), 0);
    EXPECT_EQ(handler.received.load(), delivery.deliveredCount()) << "one notification per buffer";
    EXPECT_EQ(handler.wrongTotals.load(), 0);
    EXPECT_EQ(handler.onClientThread.load(), 0);
    EXPECT_EQ(deliveredCounts, readCounts.load());
    EXPECT_EQ(ledger().buffersMade(), producers * param.perProducer);
    stress::reportFigures(param.name, threads + (param.polled ? 2 : 1), ledger().buffersMade(),
                          delivery.deliveredCount(), refusedTotal);
}

INSTANTIATE_TEST_SUITE_P(Modes, InputStress,
                         ::testing::Values(InputCase{"PushedByFourDeviceThreads", false, 4, 5000},
                                           InputCase{"PumpedAndPushedByTwo", true, 2, 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
