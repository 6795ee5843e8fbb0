#include "FixtureTest.hpp"
#include "InternalSupport.hpp"

#include "transport/DataPump.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

using fixture::TestBuffer;
using internal::eventually;
using internal::settle;

namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// A pump source whose answers the test sets; counts what the pump asks. Thread-safe, since a
// running pump asks from its own thread.
class FakeSource : public tovancore::DataPump::IDataSource {
public:
    bool isDone() override {
        ++doneQuestions;
        return done.load();
    }
    double getCycleTime() override { return cycleTime.load(); }
    bool isDataAvailable() override {
        ++dataQuestions;
        if (onDataQuestion) {
            onDataQuestion(dataQuestions.load());
        }
        std::lock_guard<std::mutex> guard(mutex);
        return falseAlarm || !pending.empty();
    }
    tovanplugin::IDataBuffer* read() override {
        ++reads;
        std::lock_guard<std::mutex> guard(mutex);
        if (falseAlarm || pending.empty()) {
            return nullptr;
        }
        TestBuffer* const buffer = pending.front();
        pending.pop_front();
        return buffer;
    }

    void queue(TestBuffer* buffer) {
        std::lock_guard<std::mutex> guard(mutex);
        pending.push_back(buffer);
    }
    // Ends what the pump never took.
    void releasePending() {
        std::lock_guard<std::mutex> guard(mutex);
        for (TestBuffer* const buffer : pending) {
            buffer->release();
        }
        pending.clear();
    }

    std::atomic<bool> done{false};
    std::atomic<double> cycleTime{0.25};
    bool falseAlarm = false; // set before the pump runs
    // Runs inside isDataAvailable() with the number of the question; set before the pump runs.
    std::function<void(int)> onDataQuestion;
    std::atomic<int> doneQuestions{0};
    std::atomic<int> dataQuestions{0};
    std::atomic<int> reads{0};

private:
    std::mutex mutex;
    std::deque<TestBuffer*> pending;
};

// A pump sink that keeps what it is given until the test ends it.
class FakeSink : public tovancore::DataPump::IDataSink {
public:
    bool isDone() override {
        ++doneQuestions;
        return done.load();
    }
    double getCycleTime() override { return cycleTime.load(); }
    bool isSpaceAvailable() override {
        const int question = ++spaceQuestions;
        const int from = spaceFromQuestion.load();
        return space.load() || (from > 0 && question >= from);
    }
    bool write(tovanplugin::IDataBuffer* buffer) override {
        if (!accepting.load()) {
            buffer->release();
            return false;
        }
        std::lock_guard<std::mutex> guard(mutex);
        written.push_back(buffer);
        return true;
    }

    void releaseWritten() {
        std::lock_guard<std::mutex> guard(mutex);
        for (tovanplugin::IDataBuffer* const buffer : written) {
            buffer->release();
        }
        written.clear();
    }
    std::vector<tovanplugin::IDataBuffer*> writtenSoFar() {
        std::lock_guard<std::mutex> guard(mutex);
        return written;
    }

    std::atomic<bool> space{true};
    std::atomic<bool> accepting{true}; // false: write() releases the buffer and refuses it
    std::atomic<bool> done{false};
    std::atomic<double> cycleTime{0.5};
    std::atomic<int> doneQuestions{0};
    std::atomic<int> spaceQuestions{0};
    // When above 0: space is seen from that question on, as a client's read would make it.
    std::atomic<int> spaceFromQuestion{0};

private:
    std::mutex mutex;
    std::vector<tovanplugin::IDataBuffer*> written;
};

// A pump whose steps the test takes itself, on its own thread.
class SteppedPump : public tovancore::DataPump {
public:
    SteppedPump(IDataSource* source, IDataSink* sink, WakingSide wakingSide = WakingSide::SINK)
        : tovancore::DataPump(source, sink, wakingSide) {}
    using tovancore::DataPump::cycle;
    using tovancore::DataPump::getCurrentCycleTime;
};

// The same, spinning on the stream's side as the stream's own pumps do.
class SpinningPump : public SteppedPump {
public:
    SpinningPump(IDataSource* source, IDataSink* sink, WakingSide wakingSide)
        : SteppedPump(source, sink, wakingSide) {
        spinOnStreamSide();
    }
};

using WakingSide = tovancore::DataPump::WakingSide;

} // namespace

class DataPumpTest : public fixture::FixtureTest {
protected:
    void TearDown() override {
        source.releasePending();
        sink.releaseWritten();
        fixture::FixtureTest::TearDown();
    }

    FakeSource source;
    FakeSink sink;
};

class DataPumpIdleSourceTest : public DataPumpTest, public ::testing::WithParamInterface<bool> {};

// No data: the source's cycle time while it may still deliver, infinite once it is done.
TEST_P(DataPumpIdleSourceTest, WaitsAtTheSourcesPaceUntilItIsDone) {
    source.done = GetParam();
    SteppedPump pump(&source, &sink);
    EXPECT_TRUE(pump.cycle());
    EXPECT_EQ(pump.getCurrentCycleTime(), GetParam() ? INFINITE : 0.25);
    EXPECT_EQ(source.reads.load(), 0);
    EXPECT_EQ(sink.spaceQuestions.load(), 0);
    EXPECT_TRUE(pump.cycle()); // still asking the source
    EXPECT_EQ(source.dataQuestions.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataPumpIdleSourceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Done") : "NotDone";
                         });

TEST_F(DataPumpTest, DrainsADoneSourceOneBufferPerCycleBeforeIdling) {
    source.done = true;
    TestBuffer* const first = ledger().makeBuffer(10, 1);
    TestBuffer* const second = ledger().makeBuffer(10, 2);
    source.queue(first);
    source.queue(second);
    SteppedPump pump(&source, &sink);
    EXPECT_FALSE(pump.cycle());
    EXPECT_EQ(sink.writtenSoFar(), (std::vector<tovanplugin::IDataBuffer*>{first}));
    EXPECT_FALSE(pump.cycle());
    EXPECT_EQ(source.doneQuestions.load(), 0); // asked only once the data is gone
    EXPECT_TRUE(pump.cycle());
    EXPECT_EQ(pump.getCurrentCycleTime(), INFINITE);
    EXPECT_EQ(sink.writtenSoFar(), (std::vector<tovanplugin::IDataBuffer*>{first, second}));
}

class DataPumpFullSinkTest : public DataPumpTest, public ::testing::WithParamInterface<bool> {};

// Data seen, no space: from then on only the sink is asked, at its pace or, once it is done,
// not at all; the source is read only in the cycle that finds space.
TEST_P(DataPumpFullSinkTest, AsksOnlyTheSinkUntilThereIsSpace) {
    sink.done = GetParam();
    sink.space = false;
    TestBuffer* const buffer = ledger().makeBuffer(10, 1);
    source.queue(buffer);
    SteppedPump pump(&source, &sink);
    for (int step = 0; step < 3; ++step) {
        EXPECT_TRUE(pump.cycle());
        EXPECT_EQ(pump.getCurrentCycleTime(), GetParam() ? INFINITE : 0.5);
    }
    EXPECT_EQ(source.dataQuestions.load(), 1);
    EXPECT_EQ(source.reads.load(), 0);
    EXPECT_EQ(sink.spaceQuestions.load(), 3);

    sink.space = true;
    EXPECT_FALSE(pump.cycle());
    EXPECT_EQ(source.dataQuestions.load(), 1);
    EXPECT_EQ(sink.writtenSoFar(), (std::vector<tovanplugin::IDataBuffer*>{buffer}));
    EXPECT_TRUE(pump.cycle()); // waiting for data again
    EXPECT_EQ(source.dataQuestions.load(), 2);
    EXPECT_EQ(sink.doneQuestions.load(), 3); // only in the cycles that found no space
}

INSTANTIATE_TEST_SUITE_P(Cases, DataPumpFullSinkTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("SinkDone") : "SinkNotDone";
                         });

// A source that reports data and then yields none, or a sink that reports space and then
// refuses the buffer, is waited for at its own pace: asked again at once, it could say the same
// for ever and keep a core busy.
TEST_F(DataPumpTest, WritesNothingWhenTheSourceYieldsNoBufferAfterAll) {
    source.falseAlarm = true;
    SteppedPump pump(&source, &sink);
    EXPECT_TRUE(pump.cycle());
    EXPECT_EQ(pump.getCurrentCycleTime(), 0.25);
    EXPECT_EQ(source.reads.load(), 1);
    EXPECT_TRUE(sink.writtenSoFar().empty());
    source.falseAlarm = false;
    EXPECT_TRUE(pump.cycle()); // back in the phase that asks the source
    EXPECT_EQ(source.dataQuestions.load(), 2);
    EXPECT_EQ(sink.spaceQuestions.load(), 1);
}

TEST_F(DataPumpTest, WaitsForASinkThatRefusedTheBufferAtItsPace) {
    sink.accepting = false;
    TestBuffer* const refused = ledger().makeBuffer(10, 1);
    source.queue(refused);
    SteppedPump pump(&source, &sink);
    EXPECT_TRUE(pump.cycle());
    EXPECT_EQ(pump.getCurrentCycleTime(), 0.5);
    EXPECT_EQ(refused->releaseCount(), 1);
    EXPECT_TRUE(pump.cycle()); // waiting for data again
    EXPECT_EQ(source.dataQuestions.load(), 2);
}

struct WakeCase {
    const char* name;
    WakingSide wakingSide;
    bool data;       // false: the pump waits for data, true: data is there and it waits for space
    bool doneWaited; // the side waited for is done
    bool woken;      // whether a wake() ends the wait
};

std::ostream& operator<<(std::ostream& out, const WakeCase& c) { return out << c.name; }

const WakeCase WAKE_CASES[] = {
    {"DataFromTheWakingSource", WakingSide::SOURCE, false, false, true},
    {"SpaceFromTheWakingSink", WakingSide::SINK, true, false, true},
    {"DataFromTheOtherSource", WakingSide::SINK, false, false, false},
    {"SpaceFromTheOtherSink", WakingSide::SOURCE, true, false, false},
    {"DataFromTheOtherSourceWhenDone", WakingSide::SINK, false, true, false},
    {"SpaceFromTheOtherSinkWhenDone", WakingSide::SOURCE, true, true, false},
};

class DataPumpWakeTest : public DataPumpTest, public ::testing::WithParamInterface<WakeCase> {};

// Only the waking side's changes end a wait on that side; a wait on the other side lasts its
// cycle time (here longer than any test), and once that side is done, until the pump stops.
TEST_P(DataPumpWakeTest, AWakeEndsOnlyAWaitOnTheWakingSide) {
    const WakeCase& c = GetParam();
    source.cycleTime = 1000.0;
    sink.cycleTime = 1000.0;
    (c.data ? sink.done : source.done) = c.doneWaited;
    sink.space = false;
    if (c.data) {
        source.queue(ledger().makeBuffer(10, 1));
    }
    std::atomic<int>& questions = c.data ? sink.spaceQuestions : source.dataQuestions;
    SteppedPump pump(&source, &sink, c.wakingSide);
    pump.start();
    ASSERT_TRUE(eventually([&] { return questions.load() == 1; }));
    for (int wakes = 0; wakes < 5; ++wakes) {
        pump.wake();
    }
    if (c.woken) {
        EXPECT_TRUE(eventually([&] { return questions.load() >= 2; }));
    } else {
        settle();
        EXPECT_EQ(questions.load(), 1);
        EXPECT_EQ((c.data ? sink.doneQuestions : source.doneQuestions).load(), 1);
    }
    pump.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, DataPumpWakeTest, ::testing::ValuesIn(WAKE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A wake that comes while the cycle is still finding out that it must wait on the waking side
// ends that wait: the change it announces may have come too late for the cycle to see.
TEST_F(DataPumpTest, AWakeDuringTheCycleThatThenWaitsOnTheWakingSideIsKept) {
    source.cycleTime = 1000.0;
    std::atomic<bool> asked{false};
    std::atomic<bool> answer{false};
    source.onDataQuestion = [&](int question) {
        if (question == 1) {
            asked = true;
            eventually([&] { return answer.load(); });
        }
    };
    SteppedPump pump(&source, &sink, WakingSide::SOURCE);
    pump.start();
    ASSERT_TRUE(eventually([&] { return asked.load(); }));
    pump.wake();
    answer = true; // no data: the cycle chooses the source's long wait
    EXPECT_TRUE(eventually([&] { return source.dataQuestions.load() == 2; }));
    pump.stop();
}

TEST_F(DataPumpTest, StartAfterAStopWhileWaitingForSpaceAsksTheSourceAgain) {
    sink.space = false;
    sink.done = true; // the running pump then waits without end
    source.queue(ledger().makeBuffer(10, 1));
    SteppedPump pump(&source, &sink);
    EXPECT_TRUE(pump.cycle()); // now waiting for space
    EXPECT_EQ(source.dataQuestions.load(), 1);
    pump.start();
    EXPECT_TRUE(eventually([&] { return sink.spaceQuestions.load() == 2; }));
    pump.stop();
    EXPECT_EQ(source.dataQuestions.load(), 2);
    EXPECT_EQ(source.reads.load(), 0);
}

TEST_F(DataPumpTest, APumpNeverStartedIsDestroyedWithoutTouchingItsEnds) {
    { SteppedPump pump(&source, &sink); }
    EXPECT_EQ(source.dataQuestions.load() + source.doneQuestions.load() + source.reads.load(), 0);
    EXPECT_EQ(sink.spaceQuestions.load() + sink.doneQuestions.load(), 0);
}

struct SpinCase {
    const char* name;
    WakingSide wakingSide;
    bool spinning;
    bool moved; // whether space made at the second question is taken within the cycle
};

std::ostream& operator<<(std::ostream& out, const SpinCase& c) { return out << c.name; }

const SpinCase SPIN_CASES[] = {
    {"SpinningOnTheWakingSink", WakingSide::SINK, true, true},
    {"NotSpinning", WakingSide::SINK, false, false},
    {"TheSinkIsTheDevice", WakingSide::SOURCE, true, false},
};

class DataPumpSpinTest : public DataPumpTest, public ::testing::WithParamInterface<SpinCase> {};

// A pump that found no space on the stream's side looks again before it waits, and so takes the
// space that the client makes meanwhile in the same cycle, with no wake() (the sink's cycle time
// is longer than any test); a device's side is asked once per cycle, as before. The second
// question is the spin's first look, asked at once however slow the machine.
TEST_P(DataPumpSpinTest, LooksAgainOnlyAtTheStreamsSideBeforeItWaits) {
    const SpinCase& c = GetParam();
    sink.cycleTime = 1000.0;
    sink.space = false;
    sink.spaceFromQuestion = 2;
    TestBuffer* const buffer = ledger().makeBuffer(10, 1);
    source.queue(buffer);
    std::unique_ptr<SteppedPump> pump(c.spinning ? new SpinningPump(&source, &sink, c.wakingSide)
                                                 : new SteppedPump(&source, &sink, c.wakingSide));
    bool waited = false;
    std::thread([&] { waited = pump->cycle(); }).join(); // a thread whose spins are not quiet
    EXPECT_EQ(waited, !c.moved);
    if (c.moved) {
        EXPECT_EQ(sink.writtenSoFar(), (std::vector<tovanplugin::IDataBuffer*>{buffer}));
        EXPECT_EQ(sink.spaceQuestions.load(), 2);
    } else {
        EXPECT_TRUE(sink.writtenSoFar().empty());
        EXPECT_EQ(sink.spaceQuestions.load(), 1);
        EXPECT_EQ(pump->getCurrentCycleTime(), 1000.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataPumpSpinTest, ::testing::ValuesIn(SPIN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A client that lets its full stream lie (an idle channel) is not at work: once a spin found no
// space, the cycles that the pump's timed waits begin ask once and wait again, until a buffer has
// moved; the wait after that spins again.
TEST_F(DataPumpTest, APumpSpinsOnceForAnIdleClientUntilABufferMovesAgain) {
    sink.cycleTime = 1000.0;
    sink.space = false;
    source.queue(ledger().makeBuffer(10, 1));
    source.queue(ledger().makeBuffer(10, 1));
    SpinningPump pump(&source, &sink, WakingSide::SINK);
    // Each spin on a thread of its own: a thread that a loaded machine kept from its processor
    // through a spin spins no more for a while (BriefSpin).
    const auto cycleOnAFreshThread = [&pump] {
        bool waited = false;
        std::thread([&] { waited = pump.cycle(); }).join();
        return waited;
    };
    EXPECT_TRUE(cycleOnAFreshThread()); // the spin: many questions, no space
    const int afterSpin = sink.spaceQuestions.load();
    EXPECT_GT(afterSpin, 1);
    EXPECT_TRUE(pump.cycle()); // as after a timed wait: one question
    EXPECT_TRUE(pump.cycle());
    EXPECT_EQ(sink.spaceQuestions.load(), afterSpin + 2);

    sink.space = true; // the client read
    EXPECT_FALSE(pump.cycle());
    EXPECT_EQ(sink.writtenSoFar().size(), 1u);
    sink.space = false;
    const int beforeSecondSpin = sink.spaceQuestions.load();
    EXPECT_TRUE(cycleOnAFreshThread());
    EXPECT_GT(sink.spaceQuestions.load(), beforeSecondSpin + 1);
}
