// The channel's lifecycle under load: opened and closed again and again while device threads push
// and pull, and terminated or destroyed while its queues are full and its pumps wait.
#include "StressSupport.hpp"

using fixture::TestBuffer;
using fixture::TestDatum;
using fixture::TestDevice;
using stress::CheckingHandler;
using stress::CountSource;
using stress::Delivery;

namespace {

constexpr unsigned int LIMIT = 256;

// Set on the device threads that push into the input stream themselves.
thread_local bool onPushingThread = false;

class LifecycleStress : public fixture::FixtureTest {};

// Input comes from the input pump (the device's own queue, producer 1) and from a device thread
// pushing (producer 0); output leaves through the output pump and through a device thread pulling.
TEST_F(LifecycleStress, OpensAndClosesRepeatedlyWhileDevicesPushAndPull) {
    constexpr int CYCLES = 200;
    constexpr int PER_PRODUCER = 4000;
    constexpr int DATA = 4000;
    tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
    CheckingHandler handler;
    tovancore::Channel channel(FIXTURE_DEVICE_PATH, converter, handler, LIMIT, LIMIT);
    TestDevice& device = *TestDevice::last();
    tovancore::InputStream& input = *channel.getInputStream();
    tovancore::OutputStream& output = *channel.getOutputStream();
    tovanplugin::channel::IDataSink& sink = *device.control()->getDataSink();
    tovanplugin::channel::IDataSource& source = *device.control()->getDataSource();
    handler.watch(channel);

    std::vector<int> refusedPushes;
    std::vector<TestBuffer*> fed;
    fed.reserve(PER_PRODUCER);
    std::vector<int> pulled;
    std::atomic<int> producing{2};
    std::atomic<bool> clientWriting{true};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        CountSource counts(1);
        for (int sequence = 0; sequence < PER_PRODUCER; ++sequence) {
            if (!sink.write(ledger().makeBuffer(counts.next(), stress::tagOf(0, sequence)))) {
                refusedPushes.push_back(sequence);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        --producing;
    });
    threads.emplace_back([&] {
        CountSource counts(2);
        for (int sequence = 0; sequence < PER_PRODUCER; ++sequence) {
            while (device.input().queued() > 32) {
                std::this_thread::yield();
            }
            fed.push_back(ledger().makeBuffer(counts.next(), stress::tagOf(1, sequence)));
            device.input().queue(fed.back());
        }
        --producing;
    });
    threads.emplace_back([&] {
        while (clientWriting.load() || source.isDataAvailable()) {
            tovanplugin::IDataBuffer* const buffer = source.read();
            if (buffer == nullptr) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            pulled.push_back(static_cast<TestBuffer*>(buffer)->getTag());
            buffer->release();
        }
    });

    std::vector<TestDatum*> data;
    CountSource counts(3);
    for (int index = 0; index < DATA; ++index) {
        data.push_back(ledger().makeDatum(counts.next(), stress::tagOf(0, index)));
    }
    Delivery delivery(2, PER_PRODUCER);
    stress::BatchWriter writer(output, data);
    // One round of client work: a read and a batch of writes.
    const auto clientRound = [&] {
        unsigned int countRead = 0;
        for (const int tag : stress::readTags(
                 input, static_cast<unsigned int>(counts.between(1, 300)), countRead)) {
            delivery.deliver(tag);
        }
        if (!writer.done()) {
            writer.write(counts.between(1, 6));
        }
    };

    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        channel.open({});
        EXPECT_TRUE(channel.isOpen());
        for (int round = 0; round < 4; ++round) {
            clientRound();
        }
        channel.close();
        EXPECT_FALSE(channel.isOpen());
    }
    // Open once more and run until every buffer has ended and every datum has gone out.
    channel.open({});
    const auto allEnded = [&] {
        return producing.load() == 0 && writer.done() && input.getDataAvailable() == 0 &&
               output.getDataAvailable() == 0 && device.input().queued() == 0 &&
               ledger().unreleased() == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!allEnded() && std::chrono::steady_clock::now() < deadline) {
        clientRound();
        std::this_thread::yield();
    }
    clientWriting = false;
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(allEnded()) << "buffers still unaccounted for at the deadline";
    channel.close();
    channel.term();

    EXPECT_EQ(calls().occurrences("device.open"), CYCLES + 1);
    EXPECT_EQ(calls().occurrences("device.close"), CYCLES + 1);
    // Input: each pushed buffer delivered once or refused; each fed buffer delivered once or, when
    // a push won the race for the last space, released by the stream.
    std::vector<bool> wasRefused(PER_PRODUCER, false);
    for (const int sequence : refusedPushes) {
        wasRefused[sequence] = true;
    }
    int lostRaces = 0;
    for (int sequence = 0; sequence < PER_PRODUCER; ++sequence) {
        ASSERT_EQ(delivery.timesDelivered(0, sequence) + (wasRefused[sequence] ? 1 : 0), 1);
        ASSERT_LE(delivery.timesDelivered(1, sequence), 1);
        if (delivery.timesDelivered(1, sequence) == 0) {
            ASSERT_EQ(fed[sequence]->releaseCount(), 1);
            ++lostRaces;
        }
    }
    EXPECT_EQ(delivery.outOfOrderCount(), 0);
    // Output: every datum reached the device once, through the pump or the pulling thread, each
    // path in order.
    Delivery pumped(1, DATA);
    Delivery pulledInOrder(1, DATA);
    Delivery outputDelivery(1, DATA);
    for (const int tag : device.output().taken()) {
        pumped.deliver(tag);
        outputDelivery.deliver(tag);
    }
    for (const int tag : pulled) {
        pulledInOrder.deliver(tag);
        outputDelivery.deliver(tag);
    }
    for (int index = 0; index < DATA; ++index) {
        ASSERT_EQ(outputDelivery.timesDelivered(0, index), 1) << "datum " << index;
    }
    EXPECT_EQ(pumped.outOfOrderCount() + pulledInOrder.outOfOrderCount(), 0);
    const int refusedWrites = writer.refusals();
    EXPECT_EQ(writer.wrongResultCount(), 0);
    EXPECT_EQ(ledger().buffersMade() - 2 * PER_PRODUCER - DATA, refusedWrites);
    EXPECT_EQ(handler.received.load(), delivery.deliveredCount());
    EXPECT_EQ(handler.sent.load(), DATA);
    EXPECT_EQ(handler.wrongTotals.load(), 0);
    EXPECT_EQ(handler.onClientThread.load(), 0);
    stress::reportFigures("OpenCloseCycles", static_cast<int>(threads.size()) + 3,
                          ledger().buffersMade(), delivery.deliveredCount() + DATA,
                          static_cast<int>(refusedPushes.size()) + lostRaces + refusedWrites);
}

struct ShutdownCase {
    const char* name;
    bool closeFirst;
    bool termFirst; // else the destructor alone ends the device
};

void PrintTo(const ShutdownCase& param, std::ostream* out) { *out << param.name; }

class ShutdownStress : public fixture::FixtureTest,
                       public ::testing::WithParamInterface<ShutdownCase> {
protected:
    // One round; the fixtures are checked and reset after each.
    void endWithFullQueues(const ShutdownCase& param, bool report);
};

// Both queues full, both pumps waiting (for space in the input queue, for space on the device),
// and device threads pushing into the full input queue while the channel is ended.
TEST_P(ShutdownStress, EndsWithFullQueuesReleasingEveryBufferOnce) {
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS && !HasFailure(); ++round) {
        endWithFullQueues(GetParam(), round == 0);
        EXPECT_EQ(ledger().unreleased(), 0) << "round " << round;
        EXPECT_EQ(ledger().releasedTwice(), 0) << "round " << round;
        EXPECT_EQ(ledger().misuses(), 0) << "round " << round;
        resetFixtures();
    }
}

void ShutdownStress::endWithFullQueues(const ShutdownCase& param, bool report) {
    constexpr int FED = 400;
    constexpr int PUSHERS = 3;
    tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
    CheckingHandler handler;
    std::vector<TestBuffer*> fed;
    {
        tovancore::Channel channel(FIXTURE_DEVICE_PATH, converter, handler, LIMIT, LIMIT);
        TestDevice& device = *TestDevice::last();
        tovanplugin::channel::IDataSink& sink = *device.control()->getDataSink();
        handler.watch(channel);
        CountSource counts(11);
        for (int sequence = 0; sequence < FED; ++sequence) {
            fed.push_back(ledger().makeBuffer(counts.next(), stress::tagOf(1, sequence)));
            device.input().queue(fed.back());
        }
        // While only the pump fills the queue and nobody reads, the k-th notification's total
        // is the sum of the first k buffers fed.
        unsigned long expectedTotal = 0;
        std::size_t pumpedSoFar = 0;
        handler.receivedModel = [&](unsigned int total) {
            if (onPushingThread) {
                return true; // accepted only once term() has flushed the queue
            }
            if (pumpedSoFar == fed.size()) {
                return false;
            }
            expectedTotal += fed[pumpedSoFar++]->getCount();
            return total == expectedTotal;
        };
        device.output().setSpace(false);

        channel.open({});
        ASSERT_TRUE(
            stress::eventually([&] { return channel.getInputStream()->getSpaceAvailable() == 0; }));
        unsigned int accepted = 0;
        int written = 0;
        do {
            accepted = channel.getOutputStream()->write(
                {ledger().makeDatum(counts.next(), stress::tagOf(0, written++))});
        } while (accepted != 0);

        std::atomic<bool> pushing{true};
        std::atomic<int> pushesAccepted{0};
        std::vector<std::thread> pushers;
        for (int pusher = 0; pusher < PUSHERS; ++pusher) {
            pushers.emplace_back([&, pusher] {
                onPushingThread = true;
                CountSource pushCounts(static_cast<unsigned int>(20 + pusher));
                for (int sequence = 0; pushing.load(); ++sequence) {
                    if (sink.write(ledger().makeBuffer(pushCounts.next(),
                                                       stress::tagOf(2 + pusher, sequence)))) {
                        ++pushesAccepted;
                    }
                }
            });
        }
        EXPECT_TRUE(
            stress::eventually([&] { return ledger().buffersMade() > FED + written + 500; }));
        const int pumped = FED - static_cast<int>(device.input().queued());
        EXPECT_EQ(pushesAccepted.load(), 0) << "a full queue accepted a push";
        EXPECT_EQ(handler.received.load(), pumped);
        if (param.closeFirst) {
            channel.close();
        }
        if (param.termFirst) {
            channel.term();
            EXPECT_EQ(channel.isOpen(), !param.closeFirst);
            EXPECT_TRUE(device.isTermed());
        }
        pushing = false;
        for (auto& thread : pushers) {
            thread.join();
        }
        // Whatever was pushed after the flush is queued and notified; the flush itself is not.
        EXPECT_EQ(handler.received.load(), pumped + pushesAccepted.load());
        EXPECT_EQ(handler.sent.load(), 0);
        EXPECT_EQ(handler.onClientThread.load(), 0);
        EXPECT_EQ(handler.wrongTotals.load(), 0);
        const int pushes = ledger().buffersMade() - FED - written;
        if (report) {
            stress::reportFigures(param.name, PUSHERS + 3, ledger().buffersMade(), pumped,
                                  pushes - pushesAccepted.load() + 1);
        }
    }
    EXPECT_EQ(calls().occurrences("device.term"), 1);
    EXPECT_EQ(calls().occurrences("device.close"), param.closeFirst ? 1 : 0);
    // The buffers the pump never took are still the device's own, the last ones fed; the
    // fixture device does not end them at its term(), so they end here.
    const std::size_t stillQueued = TestDevice::last()->input().queued();
    for (std::size_t index = 0; index < fed.size(); ++index) {
        ASSERT_EQ(fed[index]->releaseCount(), index < fed.size() - stillQueued ? 1 : 0);
        if (index >= fed.size() - stillQueued) {
            fed[index]->release();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShutdownStress,
                         ::testing::Values(ShutdownCase{"TermWhileOpen", false, true},
                                           ShutdownCase{"TermAfterClose", true, true},
                                           ShutdownCase{"DestroyWhileOpen", false, false},
                                           ShutdownCase{"DestroyAfterClose", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
