// InputStream::waitForData and OutputStream::waitForSpace: why each returns, and that close,
// term and the channel's destruction end every wait without a deadlock.
#include "ApiTest.hpp"

#include <future>
#include <ostream>

using api::eventually;

namespace {

// Long enough never to end a wait that should end otherwise; the test then fails, not hangs.
constexpr double BOUNDED_SECONDS = 30.0;
constexpr double ENDLESS = -1.0;

// A wait on a thread of its own; the test looks at its answer only once it has returned.
class Waiter {
public:
    explicit Waiter(std::function<bool()> wait) : answer(std::async(std::launch::async, wait)) {}
    // Whether the wait has returned within a generous bound, and with which answer.
    bool returned() {
        return answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    bool result() { return returned() && answer.get(); }

private:
    std::future<bool> answer;
};

enum class Direction { INPUT, OUTPUT };

// One reason for a wait to end, made to happen once the wait is under way.
struct Reason {
    const char* name;
    Direction direction;
    bool pumped;
    std::function<void()> happen;
};

std::ostream& operator<<(std::ostream& out, const Reason& r) { return out << r.name; }

fixture::TestDevice& theDevice() { return *fixture::TestDevice::last(); }

const Reason REASONS[] = {
    {"PumpedDataArrives", Direction::INPUT, true,
     [] {
         theDevice().input().queue(fixture::Ledger::instance().makeBuffer(20, 1));
         theDevice().input().queue(fixture::Ledger::instance().makeBuffer(20, 2));
     }},
    {"PumpedInputDone", Direction::INPUT, true, [] { theDevice().input().setDone(true); }},
    {"InputPumpFails", Direction::INPUT, true,
     [] { fixture::CallLog::instance().failOn("input.isDataAvailable"); }},
    {"PushedDataArrives", Direction::INPUT, false,
     [] {
         auto& sink = *theDevice().control()->getDataSink();
         ASSERT_TRUE(sink.write(fixture::Ledger::instance().makeBuffer(40, 1)));
     }},
    {"PushingDeviceDone", Direction::INPUT, false, [] { theDevice().input().setDone(true); }},
    {"PumpedSpaceFrees", Direction::OUTPUT, true, [] { theDevice().output().setSpace(true); }},
    {"PumpedOutputDone", Direction::OUTPUT, true, [] { theDevice().output().setDone(true); }},
    {"OutputPumpFails", Direction::OUTPUT, true,
     [] { fixture::CallLog::instance().failOn("output.isSpaceAvailable"); }},
    {"PulledDataLeaves", Direction::OUTPUT, false,
     [] {
         auto& source = *theDevice().control()->getDataSource();
         source.read()->release();
     }},
    {"PullingDeviceDone", Direction::OUTPUT, false, [] { theDevice().output().setDone(true); }},
};

} // namespace

class WaitTest : public api::ApiTest {
protected:
    // Ends the buffers still waiting in the closed device, which the ledger counts.
    void releaseDeviceInput() {
        devicePolledWhileClosed = true; // by the test itself, not by a pump
        while (device().input().queued() != 0) {
            device().input().read()->release();
        }
    }
    // A channel whose input queue holds at most 100 counts and whose output queue is full.
    void buildFullOutput(bool pumped) {
        if (!pumped) {
            withoutPumps();
        }
        build(100, 100);
        fixture::TestDevice::last()->output().setSpace(false);
        channel->open({});
        ASSERT_EQ(output().write({datum(100, 9)}), 100u);
    }
    // The streams are taken on the test's thread: a waiter touches only its stream, never the
    // channel object, which a test may destroy.
    Waiter waitFor(Direction direction, unsigned int count, double seconds) {
        if (direction == Direction::INPUT) {
            tovancore::InputStream* const stream = &input();
            return Waiter([stream, count, seconds] { return stream->waitForData(count, seconds); });
        }
        tovancore::OutputStream* const stream = &output();
        return Waiter([stream, count, seconds] { return stream->waitForSpace(count, seconds); });
    }
    // Starts waiters on a channel without pumps and returns once each is inside its wait: each
    // asks the device, from its own thread, whether it is done before it sleeps.
    std::vector<std::unique_ptr<Waiter>> waitersInside(Direction direction, std::size_t waiters) {
        std::vector<std::unique_ptr<Waiter>> started;
        for (std::size_t index = 0; index < waiters; ++index) {
            started.push_back(std::make_unique<Waiter>(waitFor(direction, 50, ENDLESS)));
        }
        EXPECT_TRUE(eventually([&] {
            return (direction == Direction::INPUT ? device().input().doneAskers()
                                                  : device().output().doneAskers()) >= waiters;
        }));
        return started;
    }
};

class WaitReasonTest : public WaitTest, public ::testing::WithParamInterface<Reason> {};

// The wait asks for more than is there; what happens after it began is what ends it.
TEST_P(WaitReasonTest, EndsTheWaitWithTrue) {
    const Reason& r = GetParam();
    buildFullOutput(r.pumped);
    Waiter waiter = waitFor(r.direction, 40, ENDLESS);
    r.happen();
    EXPECT_TRUE(waiter.result());
    channel->close();
}

INSTANTIATE_TEST_SUITE_P(Reasons, WaitReasonTest, ::testing::ValuesIn(REASONS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaitTest, AFailedPumpsWaitIsTrueAndTheNextReadThrowsTheFailure) {
    build(100, 100);
    channel->open({});
    calls().failOn("input.isDataAvailable");
    ASSERT_TRUE(input().waitForData(10, BOUNDED_SECONDS));
    std::vector<void*> data;
    unsigned int countRead = 0;
    EXPECT_THROW(input().read(10, data, countRead), std::runtime_error);
}

// Never asserting how long it took: only that a wait with nothing to end it answers false.
TEST_F(WaitTest, TimesOutWithFalseAndAZeroTimeoutOnlyLooks) {
    buildFullOutput(true);
    EXPECT_FALSE(input().waitForData(1, 0.02));
    EXPECT_FALSE(input().waitForData(1, 0.0));
    EXPECT_FALSE(output().waitForSpace(1, 0.02));
    EXPECT_FALSE(output().waitForSpace(1, 0.0));
    device().input().queue(buffer(10, 1));
    EXPECT_TRUE(input().waitForData(10, BOUNDED_SECONDS));
    EXPECT_TRUE(input().waitForData(10, 0.0));
    EXPECT_FALSE(input().waitForData(11, 0.0));
    EXPECT_TRUE(input().waitForData(0, 0.0));
    EXPECT_TRUE(output().waitForSpace(0, 0.0));
}

// The input queue stops taking buffers at its limit, and the output queue never frees more than
// its limit: a count above it is the limit.
TEST_F(WaitTest, ACountAboveTheLimitIsTheLimit) {
    build(30, 100);
    channel->open({});
    EXPECT_TRUE(output().waitForSpace(1000, 0.0));
    for (int tag = 1; tag <= 4; ++tag) {
        device().input().queue(buffer(10, tag));
    }
    EXPECT_TRUE(input().waitForData(1000, BOUNDED_SECONDS));
    EXPECT_EQ(input().getDataAvailable(), 30u);
    channel->close();
    releaseDeviceInput();
}

TEST_F(WaitTest, ASynchronousStreamWaitsForTheDevicesPolledSide) {
    build(0, 0);
    channel->open({});
    device().output().setSpace(false);
    EXPECT_FALSE(input().waitForData(1, 0.01));
    EXPECT_FALSE(output().waitForSpace(1, 0.01));
    Waiter forData([this] { return input().waitForData(1, BOUNDED_SECONDS); });
    Waiter forSpace([this] { return output().waitForSpace(1, BOUNDED_SECONDS); });
    device().input().queue(buffer(5, 1));
    device().output().setSpace(true);
    EXPECT_TRUE(forData.result());
    EXPECT_TRUE(forSpace.result());
    channel->close();
    releaseDeviceInput();
}

TEST_F(WaitTest, EveryOneOfManyWaitersIsWokenByOneBuffer) {
    build(100, 100);
    channel->open({});
    std::vector<std::unique_ptr<Waiter>> waiters;
    for (int index = 0; index < 8; ++index) {
        waiters.push_back(
            std::make_unique<Waiter>([this] { return input().waitForData(10, ENDLESS); }));
    }
    device().input().queue(buffer(10, 1));
    for (auto& waiter : waiters) {
        EXPECT_TRUE(waiter->result());
    }
}

// Before open and after close a wait does not sleep and does not ask the device: it answers from
// the queue.
TEST_F(WaitTest, AWaitOnAStreamThatIsNotOpenAnswersFromTheQueueAtOnce) {
    withoutPumps();
    build(100, 100);
    EXPECT_FALSE(input().waitForData(1, ENDLESS));
    EXPECT_TRUE(output().waitForSpace(100, ENDLESS));
    channel->open({});
    ASSERT_TRUE(channelSink().write(buffer(10, 1)));
    channel->close();
    const int before = calls().calls();
    EXPECT_TRUE(input().waitForData(10, ENDLESS));
    EXPECT_FALSE(input().waitForData(11, ENDLESS));
    EXPECT_EQ(calls().calls(), before);
    channel->term();
    EXPECT_TRUE(input().waitForData(0, ENDLESS));
    EXPECT_TRUE(output().waitForSpace(100, ENDLESS));
}

struct Ending {
    const char* name;
    std::function<void(std::unique_ptr<tovancore::Channel>&)> end;
};

std::ostream& operator<<(std::ostream& out, const Ending& e) { return out << e.name; }

const Ending ENDINGS[] = {
    {"Close", [](std::unique_ptr<tovancore::Channel>& channel) { channel->close(); }},
    {"Term", [](std::unique_ptr<tovancore::Channel>& channel) { channel->term(); }},
    {"Destroy", [](std::unique_ptr<tovancore::Channel>& channel) { channel.reset(); }},
};

class WaitEndingTest : public WaitTest, public ::testing::WithParamInterface<Ending> {};

// Waits without end on both streams, then the client's thread ends the channel's run: every wait
// returns false, and (the fixture checks) none asks the device anything after its term.
TEST_P(WaitEndingTest, EndsEveryWaitWithFalse) {
    buildFullOutput(false);
    std::vector<std::unique_ptr<Waiter>> inputWaiters = waitersInside(Direction::INPUT, 4);
    std::vector<std::unique_ptr<Waiter>> outputWaiters = waitersInside(Direction::OUTPUT, 4);
    GetParam().end(channel);
    for (auto* waiters : {&inputWaiters, &outputWaiters}) {
        for (auto& waiter : *waiters) {
            ASSERT_TRUE(waiter->returned());
            EXPECT_FALSE(waiter->result());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, WaitEndingTest, ::testing::ValuesIn(ENDINGS),
                         [](const auto& info) { return std::string(info.param.name); });

// Waits come and go on many threads while the device and the client move data: every wait
// returns, and close never deadlocks with them.
TEST_F(WaitTest, WaitsRacingWithDataAndCloseAllReturn) {
    build(50, 50);
    channel->open({});
    std::atomic<bool> stop{false};
    std::vector<std::thread> waiters;
    for (int index = 0; index < 4; ++index) {
        waiters.emplace_back([&] {
            while (!stop.load()) {
                input().waitForData(10, 0.01);
            }
        });
    }
    for (int tag = 1; tag <= 200; ++tag) {
        device().input().queue(buffer(1, tag));
        if (tag % 20 == 0) {
            std::vector<void*> data;
            unsigned int countRead = 0;
            input().read(100, data, countRead); // the ledger keeps the data
        }
    }
    channel->close();
    stop.store(true);
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    releaseDeviceInput();
}
