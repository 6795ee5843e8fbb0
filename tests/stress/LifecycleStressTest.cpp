// The channel's lifecycle under load: opened and closed again and again while device threads push
// and pull, and terminated or destroyed while its queues are full and its pumps wait.
#include "StressSupport.hpp"

#include <memory>

using fixture::TestBuffer;
using fixture::TestDatum;
using fixture::TestDevice;
using stress::CountSource;
using stress::Delivery;
using stress::StressRig;

namespace {

constexpr unsigned int LIMIT = 256;

// Set on the device threads that push into the input stream themselves.
thread_local bool onPushingThread = false;

// Input comes from the input pump (the device's own queue, producer 1) and from a device thread
// pushing (producer 0); output leaves through the output pump and through a device thread pulling.
// The client reads and writes in rounds, while the channel is open and while it is closed.
class OpenCloseLoad {
public:
    static constexpr int PER_PRODUCER = 4000;
    static constexpr int DATA = 4000;

    explicit OpenCloseLoad(fixture::Ledger& ledger)
        : ledger(ledger), writer(rig.output(), makeData()), delivery(2, PER_PRODUCER) {
        fed.reserve(PER_PRODUCER);
        rig.spawn([this] { pushInput(); });
        rig.spawn([this] { feedDeviceQueue(); });
        rig.spawn([this] { pullOutput(); });
    }

    // One round of client work: a read and a batch of writes.
    void clientRound() {
        unsigned int countRead = 0;
        for (const int tag : stress::readTags(
                 rig.input(), static_cast<unsigned int>(counts.between(1, 300)), countRead)) {
            delivery.deliver(tag);
        }
        if (!writer.done()) {
            writer.write(counts.between(1, 6));
        }
    }

    // Every buffer made has ended and every datum has gone out.
    bool allEnded() {
        return producing.load() == 0 && writer.done() && rig.input().getDataAvailable() == 0 &&
               rig.output().getDataAvailable() == 0 && rig.device.input().queued() == 0 &&
               ledger.unreleased() == 0;
    }

    // Ends the device threads; the pulling thread first takes what is still queued.
    void stopThreads() {
        clientWriting = false;
        rig.joinThreads();
    }

    // Each pushed buffer delivered once or refused; each fed buffer delivered once or, when a
    // push won the race for the last space, released by the stream.
    void checkInput() {
        std::vector<bool> wasRefused(PER_PRODUCER, false);
        for (const int sequence : refusedPushes) {
            wasRefused[sequence] = true;
        }
        for (int sequence = 0; sequence < PER_PRODUCER; ++sequence) {
            ASSERT_EQ(delivery.timesDelivered(0, sequence) + (wasRefused[sequence] ? 1 : 0), 1)
                << "pushed buffer " << sequence;
            ASSERT_LE(delivery.timesDelivered(1, sequence), 1) << "fed buffer " << sequence;
            if (delivery.timesDelivered(1, sequence) == 0) {
                ASSERT_EQ(fed[sequence]->releaseCount(), 1) << "fed buffer " << sequence;
                ++lostRaces;
            }
        }
        EXPECT_EQ(delivery.outOfOrderCount(), 0);
    }

    // Every datum reached the device once, through the pump or the pulling thread, each path in
    // order; every buffer made beyond one per datum was a refused write, released by the stream.
    void checkOutput() {
        Delivery pumped(1, DATA);
        Delivery pulledInOrder(1, DATA);
        Delivery outputDelivery(1, DATA);
        for (const int tag : rig.device.output().taken()) {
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
        EXPECT_EQ(writer.wrongResultCount(), 0);
        EXPECT_EQ(ledger.buffersMade() - 2 * PER_PRODUCER - DATA, writer.refusals());
    }

    // One notification per buffer moved, each with the right total, none on the client's thread.
    void checkNotifications() {
        EXPECT_EQ(rig.handler.received.load(), delivery.deliveredCount());
        EXPECT_EQ(rig.handler.sent.load(), DATA);
        EXPECT_EQ(rig.handler.wrongTotals.load(), 0);
        EXPECT_EQ(rig.handler.onClientThread.load(), 0);
    }

    void reportFigures(int deviceThreads) {
        stress::reportFigures("OpenCloseCycles", deviceThreads + 3, ledger.buffersMade(),
                              delivery.deliveredCount() + DATA,
                              static_cast<int>(refusedPushes.size()) + lostRaces +
                                  writer.refusals());
    }

    StressRig rig{LIMIT, LIMIT};

private:
    std::vector<TestDatum*> makeData() {
        std::vector<TestDatum*> data;
        for (int index = 0; index < DATA; ++index) {
            data.push_back(ledger.makeDatum(counts.next(), stress::tagOf(0, index)));
        }
        return data;
    }

    void pushInput() {
        CountSource pushCounts(1);
        for (int sequence = 0; sequence < PER_PRODUCER; ++sequence) {
            if (!rig.sink().write(
                    ledger.makeBuffer(pushCounts.next(), stress::tagOf(0, sequence)))) {
                refusedPushes.push_back(sequence);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        --producing;
    }

    void feedDeviceQueue() {
        CountSource feedCounts(2);
        for (int sequence = 0; sequence < PER_PRODUCER; ++sequence) {
            while (rig.device.input().queued() > 32) {
                std::this_thread::yield();
            }
            fed.push_back(ledger.makeBuffer(feedCounts.next(), stress::tagOf(1, sequence)));
            rig.device.input().queue(fed.back());
        }
        --producing;
    }

    void pullOutput() {
        while (clientWriting.load() || rig.source().isDataAvailable()) {
            tovanplugin::IDataBuffer* const buffer = rig.source().read();
            if (buffer == nullptr) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            pulled.push_back(static_cast<TestBuffer*>(buffer)->getTag());
            buffer->release();
        }
    }

    fixture::Ledger& ledger;
    CountSource counts{3}; // the client's: data counts, read sizes, batch lengths
    stress::BatchWriter writer;
    Delivery delivery;
    std::vector<int> refusedPushes; // the pushing thread's
    std::vector<TestBuffer*> fed;   // the feeding thread's
    std::vector<int> pulled;        // the pulling thread's
    std::atomic<int> producing{2};
    std::atomic<bool> clientWriting{true};
    int lostRaces = 0;
};

class LifecycleStress : public fixture::FixtureTest {};

TEST_F(LifecycleStress, OpensAndClosesRepeatedlyWhileDevicesPushAndPull) {
    constexpr int CYCLES = 200;
    OpenCloseLoad load(ledger());
    tovancore::Channel& channel = load.rig.channel;
    {
        SCOPED_TRACE("phase: opening and closing under load");
        for (int cycle = 0; cycle < CYCLES && !HasFailure(); ++cycle) {
            channel.open({});
            EXPECT_TRUE(channel.isOpen()) << "cycle " << cycle;
            for (int round = 0; round < 4; ++round) {
                load.clientRound();
            }
            channel.close();
            EXPECT_FALSE(channel.isOpen()) << "cycle " << cycle;
        }
    }
    const int deviceThreads = load.rig.threadCount();
    {
        SCOPED_TRACE("phase: open once more until every buffer has ended");
        channel.open({});
        const bool ended = StressRig::driveUntil([&] { return load.allEnded(); },
                                                 [&] {
                                                     load.clientRound();
                                                     std::this_thread::yield();
                                                 });
        load.stopThreads();
        ASSERT_TRUE(ended) << "buffers still unaccounted for at the deadline";
        channel.close();
        channel.term();
        EXPECT_EQ(calls().occurrences("device.open"), CYCLES + 1);
        EXPECT_EQ(calls().occurrences("device.close"), CYCLES + 1);
    }
    {
        SCOPED_TRACE("phase: checking the input");
        load.checkInput();
    }
    {
        SCOPED_TRACE("phase: checking the output");
        load.checkOutput();
    }
    {
        SCOPED_TRACE("phase: checking the notifications");
        load.checkNotifications();
    }
    load.reportFigures(deviceThreads);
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
    static constexpr int FED = 400;
    static constexpr int PUSHERS = 3;

    // One round; the fixtures are checked and reset after each.
    void endWithFullQueues(const ShutdownCase& param, bool report);
    // Fills the device's own queue, opens, and waits until the input pump has filled the input
    // queue and the client's writes the output queue.
    static void fillBothQueues(StressRig& rig, std::vector<TestBuffer*>& fed, CountSource& counts);
    // Ends the channel as the case says, while device threads push into the full input queue;
    // returns the pushes that were accepted.
    static int endWhilePushing(StressRig& rig, const ShutdownCase& param, int pumped);
    // The buffers the pump never took are still the device's own, the last ones fed; the fixture
    // device does not end them at its term(), so they end here.
    static void endDeviceQueue(const std::vector<TestBuffer*>& fed);
};

// Both queues full, both pumps waiting (for space in the input queue, for space on the device),
// and device threads pushing into the full input queue while the channel is ended.
TEST_P(ShutdownStress, EndsWithFullQueuesReleasingEveryBufferOnce) {
    constexpr int ROUNDS = 20;
    for (int round = 0; round < ROUNDS && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        endWithFullQueues(GetParam(), round == 0);
        SCOPED_TRACE("phase: checking every buffer's end");
        EXPECT_EQ(ledger().unreleased(), 0);
        EXPECT_EQ(ledger().releasedTwice(), 0);
        EXPECT_EQ(ledger().misuses(), 0);
        resetFixtures();
    }
}

void ShutdownStress::endWithFullQueues(const ShutdownCase& param, bool report) {
    std::vector<TestBuffer*> fed;
    {
        StressRig rig(LIMIT, LIMIT);
        CountSource counts(11);
        // While only the pump fills the queue and nobody reads, the k-th notification's total
        // is the sum of the first k buffers fed.
        unsigned long expectedTotal = 0;
        std::size_t pumpedSoFar = 0;
        rig.handler.receivedModel = [&](unsigned int total) {
            if (onPushingThread) {
                return true; // accepted only once term() has flushed the queue
            }
            if (pumpedSoFar == fed.size()) {
                return false;
            }
            expectedTotal += fed[pumpedSoFar++]->getCount();
            return total == expectedTotal;
        };
        {
            SCOPED_TRACE("phase: filling both queues");
            fillBothQueues(rig, fed, counts);
            if (HasFatalFailure()) {
                return;
            }
        }
        const int made = ledger().buffersMade();
        const int pumped = FED - static_cast<int>(rig.device.input().queued());
        int pushesAccepted = 0;
        {
            SCOPED_TRACE(std::string("phase: ending the channel: ") + param.name);
            pushesAccepted = endWhilePushing(rig, param, pumped);
        }
        const int pushes = ledger().buffersMade() - made;
        if (report) {
            stress::reportFigures(param.name, PUSHERS + 3, ledger().buffersMade(), pumped,
                                  pushes - pushesAccepted + 1);
        }
    }
    SCOPED_TRACE("phase: after the channel's end");
    EXPECT_EQ(calls().occurrences("device.term"), 1);
    EXPECT_EQ(calls().occurrences("device.close"), param.closeFirst ? 1 : 0);
    endDeviceQueue(fed);
}

void ShutdownStress::fillBothQueues(StressRig& rig, std::vector<TestBuffer*>& fed,
                                    CountSource& counts) {
    for (int sequence = 0; sequence < FED; ++sequence) {
        fed.push_back(ledger().makeBuffer(counts.next(), stress::tagOf(1, sequence)));
        rig.device.input().queue(fed.back());
    }
    rig.device.output().setSpace(false);
    rig.channel.open({});
    ASSERT_TRUE(stress::eventually([&] { return rig.input().getSpaceAvailable() == 0; }))
        << "the input pump never filled the input queue";
    unsigned int accepted = 0;
    int written = 0;
    do {
        accepted =
            rig.output().write({ledger().makeDatum(counts.next(), stress::tagOf(0, written++))});
    } while (accepted != 0);
}

int ShutdownStress::endWhilePushing(StressRig& rig, const ShutdownCase& param, int pumped) {
    const int madeBefore = ledger().buffersMade();
    std::atomic<bool> pushing{true};
    std::atomic<int> pushesAccepted{0};
    for (int pusher = 0; pusher < PUSHERS; ++pusher) {
        rig.spawn([&, pusher] {
            onPushingThread = true;
            CountSource pushCounts(static_cast<unsigned int>(20 + pusher));
            for (int sequence = 0; pushing.load(); ++sequence) {
                if (rig.sink().write(ledger().makeBuffer(pushCounts.next(),
                                                         stress::tagOf(2 + pusher, sequence)))) {
                    ++pushesAccepted;
                }
            }
        });
    }
    EXPECT_TRUE(stress::eventually([&] { return ledger().buffersMade() > madeBefore + 500; }));
    EXPECT_EQ(pushesAccepted.load(), 0) << "a full queue accepted a push";
    EXPECT_EQ(rig.handler.received.load(), pumped);
    if (param.closeFirst) {
        rig.channel.close();
    }
    if (param.termFirst) {
        rig.channel.term();
        EXPECT_EQ(rig.channel.isOpen(), !param.closeFirst);
        EXPECT_TRUE(rig.device.isTermed());
    }
    pushing = false;
    rig.joinThreads();
    // Whatever was pushed after the flush is queued and notified; the flush itself is not.
    EXPECT_EQ(rig.handler.received.load(), pumped + pushesAccepted.load());
    EXPECT_EQ(rig.handler.sent.load(), 0);
    EXPECT_EQ(rig.handler.onClientThread.load(), 0);
    EXPECT_EQ(rig.handler.wrongTotals.load(), 0);
    return pushesAccepted.load();
}

void ShutdownStress::endDeviceQueue(const std::vector<TestBuffer*>& fed) {
    const std::size_t stillQueued = TestDevice::last()->input().queued();
    for (std::size_t index = 0; index < fed.size(); ++index) {
        ASSERT_EQ(fed[index]->releaseCount(), index < fed.size() - stillQueued ? 1 : 0)
            << "fed buffer " << index;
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
