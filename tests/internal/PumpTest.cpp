#include "FixtureTest.hpp"
#include "InternalSupport.hpp"

#include "transport/DataPipe.hpp"
#include "transport/DataPump.hpp"
#include "transport/InputPipe.hpp"
#include "transport/InputPump.hpp"
#include "transport/OutputPipe.hpp"
#include "transport/OutputPump.hpp"
#include "transport/PipeWaiters.hpp"

#include <bravok/Thread.hpp>
#include <tovancore/Channel.hpp>
#include <tovancore/Converter.hpp>
#include <tovancore/InputStream.hpp>
#include <tovancore/OutputStream.hpp>
#include <tovancore/Stream.hpp>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

using fixture::TestBuffer;
using internal::eventually;
using internal::settle;
using Totals = std::vector<unsigned int>;

// Real pump threads between the fixture device's polled sides and a stream's channel-side end
// over a real pipe; the test plays the client.
class PumpTest : public fixture::FixtureTest {
protected:
    // The derived fixtures stop their pump and flush their pipe first: the ledger is checked, and
    // then emptied, before the members go.
    void TearDown() override {
        while (input.queued() != 0) {
            input.read()->release();
        }
        fixture::FixtureTest::TearDown();
    }

    static int takeTag(tovancore::DataPipe& pipe) {
        tovanplugin::IDataBuffer* buffer = nullptr;
        if (!pipe.read(buffer)) {
            return -1;
        }
        const int tag = static_cast<TestBuffer*>(buffer)->getTag();
        buffer->release();
        return tag;
    }

    // Poll intervals that no other cycle time shares.
    static fixture::DeviceScript deviceScript() {
        fixture::DeviceScript script;
        script.inputPollInterval = 0.004;
        script.outputPollInterval = 0.006;
        return script;
    }

    internal::RecordingClientHandler client;
    tovancore::PipeWaiters waiters;
    fixture::TestDevice device{nullptr, deviceScript()};
    fixture::TestInputSide& input = device.input();
    fixture::TestOutputSide& output = device.output();
};

class InputPumpTest : public PumpTest {
protected:
    void TearDown() override {
        pump.stop();
        pipe.flush();
        PumpTest::TearDown();
    }

    tovancore::InputPipe pipe{10, client};
    internal::ChannelSideSink streamSide{pipe};
    // Declared last: destroyed, and so stopped, before what it calls.
    tovancore::InputPump pump{&input, input.getPolledInput(), &streamSide, &waiters};
};

// The two facets share the names isDone and getCycleTime; each must answer for its own side.
TEST_F(InputPumpTest, EachFacetAnswersForItsOwnSide) {
    tovancore::DataPump::IDataSource& source = pump;
    tovancore::DataPump::IDataSink& sink = pump;
    EXPECT_EQ(source.getCycleTime(), 0.004);
    // The stream wakes its pump on every change of its side, so that wait is only a backstop.
    EXPECT_EQ(sink.getCycleTime(), 1.0);
    EXPECT_FALSE(source.isDone());
    input.setDone(true);
    EXPECT_TRUE(source.isDone());
    EXPECT_FALSE(sink.isDone());

    EXPECT_FALSE(source.isDataAvailable());
    TestBuffer* const buffer = ledger().makeBuffer(10, 1);
    input.queue(buffer);
    EXPECT_TRUE(source.isDataAvailable());
    EXPECT_EQ(source.read(), buffer);
    EXPECT_TRUE(sink.isSpaceAvailable());
    EXPECT_TRUE(sink.write(buffer));
    EXPECT_FALSE(sink.isSpaceAvailable());
    EXPECT_FALSE(sink.write(ledger().makeBuffer(10, 2))); // the stream side releases it
    EXPECT_EQ(takeTag(pipe), 1);
}

TEST_F(InputPumpTest, WaitsForSpaceWithoutPollingTheDeviceOnceItHasSeenData) {
    ASSERT_TRUE(pipe.write(ledger().makeBuffer(10, 0))); // full
    input.queue(ledger().makeBuffer(5, 1));
    input.queue(ledger().makeBuffer(5, 2));
    pump.start();
    ASSERT_TRUE(eventually([&] { return streamSide.spaceQuestions >= 5; }));
    EXPECT_EQ(input.availabilityQuestions(), 1);
    EXPECT_EQ(input.reads(), 0);

    EXPECT_EQ(takeTag(pipe), 0);
    ASSERT_TRUE(eventually([&] { return pipe.getDataAvailable() == 10; }));
    pump.stop();
    EXPECT_EQ(takeTag(pipe), 1);
    EXPECT_EQ(takeTag(pipe), 2);
    EXPECT_EQ(client.receivedTotals(), (Totals{10, 5, 10})); // the last two on the pump's thread
}

TEST_F(InputPumpTest, StopsPollingADoneDeviceUntilStartedAgain) {
    input.setDone(true);
    pump.start();
    ASSERT_TRUE(eventually([&] { return input.availabilityQuestions() == 1; }));
    input.queue(ledger().makeBuffer(5, 1));
    settle();
    EXPECT_EQ(input.availabilityQuestions(), 1);
    EXPECT_EQ(input.reads(), 0);

    pump.stop();
    pump.start(); // a new run asks at once, and still drains what the done device holds
    ASSERT_TRUE(eventually([&] { return pipe.getDataAvailable() == 5; }));
    pump.stop();
    EXPECT_EQ(takeTag(pipe), 1);
}

TEST_F(InputPumpTest, WritesNothingWhenTheDeviceReadsNoBufferAfterReportingData) {
    input.setFalseAlarm(true);
    pump.start();
    ASSERT_TRUE(eventually([&] { return input.reads() >= 3; }));
    pump.stop();
    EXPECT_EQ(pipe.getDataAvailable(), 0u);
    EXPECT_TRUE(client.receivedTotals().empty());
}

class OutputPumpTest : public PumpTest {
protected:
    void TearDown() override {
        pump.stop();
        pipe.flush();
        PumpTest::TearDown();
    }

    tovancore::OutputPipe pipe{100, client};
    internal::ChannelSideSource streamSide{pipe};
    tovancore::OutputPump pump{&output, output.getPolledOutput(), &streamSide, &waiters};
};

TEST_F(OutputPumpTest, EachFacetAnswersForItsOwnSide) {
    tovancore::DataPump::IDataSource& source = pump;
    tovancore::DataPump::IDataSink& sink = pump;
    EXPECT_EQ(source.getCycleTime(), 1.0); // the stream side's backstop, as for input
    EXPECT_EQ(sink.getCycleTime(), 0.006);
    EXPECT_FALSE(source.isDone());
    EXPECT_FALSE(sink.isDone());
    output.setDone(true);
    EXPECT_TRUE(sink.isDone());
    EXPECT_FALSE(source.isDone());

    EXPECT_FALSE(source.isDataAvailable());
    TestBuffer* const buffer = ledger().makeBuffer(10, 1);
    ASSERT_TRUE(pipe.write(buffer));
    EXPECT_TRUE(source.isDataAvailable());
    EXPECT_EQ(source.read(), buffer);
    EXPECT_TRUE(sink.isSpaceAvailable());
    output.setSpace(false);
    EXPECT_FALSE(sink.isSpaceAvailable());
    output.setAccepting(false);
    EXPECT_FALSE(sink.write(buffer));
    EXPECT_EQ(buffer->releaseCount(), 1); // the pump released what the device refused
    output.setAccepting(true);
    EXPECT_TRUE(sink.write(ledger().makeBuffer(10, 2)));
    EXPECT_EQ(output.taken(), std::vector<int>{2});
}

TEST_F(OutputPumpTest, HandsQueuedBuffersToThePolledOutputInOrder) {
    for (int tag = 1; tag <= 3; ++tag) {
        ASSERT_TRUE(pipe.write(ledger().makeBuffer(10u * tag, tag)));
    }
    pump.start();
    ASSERT_TRUE(eventually([&] { return output.taken().size() == 3; }));
    pump.stop();
    EXPECT_EQ(output.taken(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(client.sentTotals(), (Totals{50, 30, 0}));
}

TEST_F(OutputPumpTest, LeavesThePolledOutputAloneWhileThePipeIsEmpty) {
    pump.start();
    ASSERT_TRUE(eventually([&] { return streamSide.dataQuestions >= 5; }));
    pump.stop();
    EXPECT_EQ(output.spaceQuestions(), 0);
    EXPECT_EQ(output.writes(), 0);
}

TEST_F(OutputPumpTest, ReleasesABufferTheDeviceRefusesOnceAndGoesOn) {
    output.setAccepting(false);
    ASSERT_TRUE(pipe.write(ledger().makeBuffer(10, 1)));
    pump.start();
    TestBuffer* const refused = ledger().buffers()[0];
    ASSERT_TRUE(eventually([&] { return refused->releaseCount() == 1; }));
    settle();
    EXPECT_EQ(output.writes(), 1); // the refused buffer is gone, not offered again
    EXPECT_EQ(pipe.getDataAvailable(), 0u);

    output.setAccepting(true);
    ASSERT_TRUE(pipe.write(ledger().makeBuffer(10, 2)));
    ASSERT_TRUE(eventually([&] { return output.taken().size() == 1; }));
    pump.stop();
    EXPECT_EQ(output.taken(), std::vector<int>{2});
    EXPECT_EQ(client.sentTotals(), (Totals{0, 0}));
}

TEST_F(OutputPumpTest, StopsAskingADoneDeviceAndLeavesTheBufferQueued) {
    output.setSpace(false);
    output.setDone(true);
    ASSERT_TRUE(pipe.write(ledger().makeBuffer(10, 1)));
    pump.start();
    ASSERT_TRUE(eventually([&] { return output.spaceQuestions() == 1; }));
    settle();
    pump.stop();
    EXPECT_EQ(output.spaceQuestions(), 1);
    EXPECT_EQ(output.writes(), 0);
    EXPECT_EQ(pipe.getDataAvailable(), 10u); // until the flush
}

// ---- a step that throws

namespace {

// How a case makes one step of the pump's cycle throw.
enum class Fault {
    DEVICE_CALL,    // the device's polled call named `call` throws InjectedFault(call)
    CLIENT_HANDLER, // the client's data notification throws std::runtime_error("handler")
    BUFFER_COUNT,   // the first buffer's getCount() throws InjectedFault("buffer.getCount")
};

struct PumpFault {
    const char* name;
    Fault fault;
    const char* call;
    bool idleDevice;          // input: the device has no data; output: it has no space
    const char* where;        // what the exception that ended the run says
    std::vector<int> dropped; // tags released when the run ended (all others kept somewhere)
    std::vector<int> moved;   // tags that reach the far end once the pump runs again
};

std::ostream& operator<<(std::ostream& out, const PumpFault& c) { return out << c.name; }

std::string whereOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const fixture::InjectedFault& fault) {
        return fault.getWhere();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

void arm(const PumpFault& c, internal::RecordingClientHandler& client, TestBuffer* first) {
    if (c.fault == Fault::DEVICE_CALL) {
        fixture::CallLog::instance().failOn(c.call);
    } else if (c.fault == Fault::BUFFER_COUNT) {
        first->throwOnGetCount = true;
    } else {
        auto thrown = std::make_shared<std::atomic<bool>>(false);
        client.reaction = [thrown](unsigned int) {
            if (!thrown->exchange(true)) {
                throw std::runtime_error("handler");
            }
        };
    }
}

// Whatever step throws, the run ends with that exception, no buffer is lost track of (each is
// released exactly once by the end, see the fixture), and the next run moves what is left.
const PumpFault INPUT_FAULTS[] = {
    {"DataQuestion",
     Fault::DEVICE_CALL,
     "input.isDataAvailable",
     false,
     "input.isDataAvailable",
     {},
     {1, 2}},
    {"DeviceRead", Fault::DEVICE_CALL, "input.read", false, "input.read", {}, {1, 2}},
    {"DoneQuestion",
     Fault::DEVICE_CALL,
     "input.isDeviceDone",
     true,
     "input.isDeviceDone",
     {},
     {1, 2}},
    {"PollInterval",
     Fault::DEVICE_CALL,
     "input.getPollInterval",
     true,
     "input.getPollInterval",
     {},
     {1, 2}},
    // The handler is told after the buffer was queued: it stays queued.
    {"ClientHandler", Fault::CLIENT_HANDLER, "", false, "handler", {}, {1, 2}},
    // Never queued: the pipe ends it.
    {"BufferCount", Fault::BUFFER_COUNT, "", false, "buffer.getCount", {1}, {2}},
};

const PumpFault OUTPUT_FAULTS[] = {
    {"SpaceQuestion",
     Fault::DEVICE_CALL,
     "output.isSpaceAvailable",
     false,
     "output.isSpaceAvailable",
     {},
     {1, 2}},
    {"DoneQuestion",
     Fault::DEVICE_CALL,
     "output.isDeviceDone",
     true,
     "output.isDeviceDone",
     {},
     {1, 2}},
    {"PollInterval",
     Fault::DEVICE_CALL,
     "output.getPollInterval",
     true,
     "output.getPollInterval",
     {},
     {1, 2}},
    // Out of the queue, not taken by the device: the pump ends it, once.
    {"DeviceWrite", Fault::DEVICE_CALL, "output.write", false, "output.write", {1}, {2}},
    // Asked before the buffer leaves the queue: it stays queued.
    {"BufferCount", Fault::BUFFER_COUNT, "", false, "buffer.getCount", {}, {1, 2}},
};

std::vector<int> releasedTags(const std::vector<TestBuffer*>& buffers) {
    std::vector<int> tags;
    for (TestBuffer* const buffer : buffers) {
        EXPECT_LE(buffer->releaseCount(), 1) << "buffer " << buffer->getTag();
        if (buffer->releaseCount() != 0) {
            tags.push_back(buffer->getTag());
        }
    }
    return tags;
}

} // namespace

class InputPumpFaultTest : public InputPumpTest, public ::testing::WithParamInterface<PumpFault> {};

TEST_P(InputPumpFaultTest, EndsTheRunWithTheExceptionAndKeepsEveryBuffer) {
    const PumpFault& c = GetParam();
    const std::vector<TestBuffer*> buffers{ledger().makeBuffer(5, 1), ledger().makeBuffer(5, 2)};
    if (!c.idleDevice) {
        input.queue(buffers[0]);
        input.queue(buffers[1]);
    }
    arm(c, client, buffers[0]);
    pump.start();
    std::exception_ptr failure;
    ASSERT_TRUE(eventually([&] { return (failure = pump.takeFailure()) != nullptr; }));
    EXPECT_EQ(whereOf(failure), c.where);
    pump.stop();
    EXPECT_EQ(releasedTags(buffers), c.dropped);

    if (c.idleDevice) {
        input.queue(buffers[0]);
        input.queue(buffers[1]);
    }
    pump.start();
    ASSERT_TRUE(eventually([&] { return input.queued() == 0; }));
    pump.stop();
    std::vector<int> moved;
    for (int tag; (tag = takeTag(pipe)) != -1;) {
        moved.push_back(tag);
    }
    EXPECT_EQ(moved, c.moved);
    EXPECT_FALSE(pump.takeFailure());
}

INSTANTIATE_TEST_SUITE_P(Steps, InputPumpFaultTest, ::testing::ValuesIn(INPUT_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

class OutputPumpFaultTest : public OutputPumpTest,
                            public ::testing::WithParamInterface<PumpFault> {};

TEST_P(OutputPumpFaultTest, EndsTheRunWithTheExceptionAndKeepsEveryBuffer) {
    const PumpFault& c = GetParam();
    const std::vector<TestBuffer*> buffers{ledger().makeBuffer(10, 1), ledger().makeBuffer(10, 2)};
    ASSERT_TRUE(pipe.write(buffers[0]));
    ASSERT_TRUE(pipe.write(buffers[1]));
    output.setSpace(!c.idleDevice);
    arm(c, client, buffers[0]);
    pump.start();
    std::exception_ptr failure;
    ASSERT_TRUE(eventually([&] { return (failure = pump.takeFailure()) != nullptr; }));
    EXPECT_EQ(whereOf(failure), c.where);
    pump.stop();
    EXPECT_EQ(releasedTags(buffers), c.dropped);
    EXPECT_TRUE(output.taken().empty());

    output.setSpace(true);
    buffers[0]->throwOnGetCount = false;
    pump.start();
    ASSERT_TRUE(eventually([&] { return output.taken().size() == c.moved.size(); }));
    pump.stop();
    EXPECT_EQ(output.taken(), c.moved);
    EXPECT_EQ(pipe.getDataAvailable(), 0u);
    EXPECT_FALSE(pump.takeFailure());
}

INSTANTIATE_TEST_SUITE_P(Steps, OutputPumpFaultTest, ::testing::ValuesIn(OUTPUT_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- waits on the device's side

// A pump that waits for the device calls it again only at its poll interval, and not at all once
// it is done, however often the stream side wakes it.
TEST_F(InputPumpTest, TheStreamSideNeverWakesAWaitForADoneDevice) {
    input.setDone(true);
    pump.start();
    ASSERT_TRUE(eventually([&] { return input.availabilityQuestions() == 1; }));
    for (int wakes = 0; wakes < 5; ++wakes) {
        pump.wake();
    }
    settle();
    pump.stop();
    EXPECT_EQ(input.availabilityQuestions(), 1);
    EXPECT_EQ(input.reads(), 0);
}

TEST_F(OutputPumpTest, TheStreamSideNeverWakesAWaitForADoneDevice) {
    output.setSpace(false);
    output.setDone(true);
    ASSERT_TRUE(pipe.write(ledger().makeBuffer(10, 1)));
    pump.start();
    ASSERT_TRUE(eventually([&] { return output.spaceQuestions() == 1; }));
    for (int tag = 2; tag <= 6; ++tag) {
        ASSERT_TRUE(pipe.write(ledger().makeBuffer(10, tag)));
        pump.wake(); // as a client's write does
    }
    settle();
    pump.stop();
    EXPECT_EQ(output.spaceQuestions(), 1);
    EXPECT_EQ(output.writes(), 0);
}

// ---- a pump thread that cannot be created

// The output pump's thread cannot be created: open() fails and leaves the channel closed; tried
// again, it opens with both pumps moving data, while the input pump of the first try runs on.
class ChannelPumpStartTest : public fixture::FixtureTest {};

TEST_F(ChannelPumpStartTest, AnOpenWhosePumpCouldNotStartCanBeRetried) {
    {
        internal::RecordingClientHandler client;
        tovancore::Converter converter(FIXTURE_CONVERTER_PATH);
        tovancore::Channel channel(FIXTURE_DEVICE_PATH, converter, client, 100, 100);
        fixture::TestDevice& device = *fixture::TestDevice::last();
        bravok::failThreadLaunch(2); // the input pump starts, the output pump does not
        EXPECT_THROW(channel.open({}), std::system_error);
        EXPECT_FALSE(channel.isOpen());

        channel.open({});
        EXPECT_TRUE(channel.isOpen());
        fixture::TestDatum* const datum = fixture::Ledger::instance().makeDatum(10, 1);
        EXPECT_EQ(channel.getOutputStream()->write({datum}), 10u);
        device.input().queue(fixture::Ledger::instance().makeBuffer(5, 2));
        EXPECT_TRUE(eventually([&] { return device.output().taken().size() == 1; }));
        EXPECT_TRUE(eventually([&] { return channel.getInputStream()->getDataAvailable() == 5; }));
        channel.close();
        channel.term();
    }
}

namespace {

// A source that always has another buffer, and a sink that writes into a pipe of the stream
// and waits for room without end: only a wake from the stream ends that wait.
class EndlessSource : public tovancore::DataPump::IDataSource {
public:
    bool isDone() override { return false; }
    double getCycleTime() override { return 0.001; }
    bool isDataAvailable() override { return true; }
    tovanplugin::IDataBuffer* read() override {
        return fixture::Ledger::instance().makeBuffer(1, ++made);
    }
    std::atomic<int> made{0};
};

class RoomWaitingSink : public tovancore::DataPump::IDataSink {
public:
    explicit RoomWaitingSink(tovancore::DataPipe& pipe) : pipe(pipe) {}
    bool isDone() override { return false; }
    double getCycleTime() override { return std::numeric_limits<double>::infinity(); }
    bool isSpaceAvailable() override { return pipe.looksSpaceAvailable(); }
    bool write(tovanplugin::IDataBuffer* buffer) override {
        if (!pipe.write(buffer)) {
            buffer->release();
            return false;
        }
        return true;
    }

private:
    tovancore::DataPipe& pipe;
};

// The base with its channel-facing operations in reach of the test.
class ReachableStream : public tovancore::Stream {
public:
    using tovancore::Stream::close;
    using tovancore::Stream::getWaiters;
    using tovancore::Stream::open;
    using tovancore::Stream::Stream;
};

} // namespace

class StreamPumpTest : public fixture::FixtureTest {};

// A pump waiting for room in a full pipe goes on once the stream's flush has made some: the
// flush wakes it (its own wait would never end).
TEST_F(StreamPumpTest, FlushWakesAPumpThatWaitsForRoom) {
    auto* const pipe = new tovancore::DataPipe(1, nullptr);
    EndlessSource source;
    RoomWaitingSink sink(*pipe);
    {
        ReachableStream stream(
            pipe, new tovancore::DataPump(&source, &sink, tovancore::DataPump::WakingSide::SINK));
        stream.open();
        ASSERT_TRUE(eventually([&] { return pipe->getDataAvailable() == 1; }));
        EXPECT_EQ(source.made.load(), 1);
        stream.flush();
        EXPECT_TRUE(eventually([&] { return source.made.load() == 2; }, 10.0))
            << "the pump sleeps on after the flush";
        stream.close();
    }
}

// One wait is inside, its look held by the test; close() waits for it, and four waits that begin
// meanwhile are held at the door. The stream is destroyed as soon as close() has returned, before
// those four have woken: its destructor ends them too and frees nothing before they have left.
TEST_F(StreamPumpTest, WaitsHeldAtTheDoorDuringCloseEndBeforeTheStreamIsFreed) {
    auto* const stream = new ReachableStream(new tovancore::DataPipe(10, nullptr), nullptr);
    stream->open();
    std::atomic<bool> looking{false};
    std::atomic<bool> letGo{false};
    std::atomic<int> returned{0};
    const auto nothing = [] { return false; };
    const auto endless = [] { return std::numeric_limits<double>::infinity(); };
    std::thread inside([&] {
        const auto heldLook = [&] {
            looking = true;
            eventually([&] { return letGo.load(); });
            return false;
        };
        EXPECT_FALSE(stream->getWaiters().wait(30.0, endless, heldLook, nothing, nothing));
        ++returned;
    });
    ASSERT_TRUE(eventually([&] { return looking.load(); }));
    std::atomic<int> starting{0};
    std::vector<std::thread> held;
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // close() has begun
        for (int index = 0; index < 4; ++index) {
            held.emplace_back([&] {
                ++starting;
                EXPECT_FALSE(stream->getWaiters().wait(30.0, endless, nothing, nothing, nothing));
                ++returned;
            });
        }
        eventually([&] { return starting.load() == 4; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // they reach the door
        letGo = true;
    });
    stream->close();
    delete stream;
    starter.join();
    inside.join();
    for (std::thread& thread : held) {
        thread.join();
    }
    EXPECT_EQ(returned.load(), 5);
}

// While the pump notes that it moves buffers, a wait whose look fails spins on its look without
// the lock, which alone may end it with true; while the pump waits, a wait never asks that look
// and ends at its timeout. The spin's first look comes at once, however slow the machine.
TEST_F(StreamPumpTest, AWaitSpinsOnItsQuickLookOnlyWhileThePumpMoves) {
    for (const bool moving : {true, false}) {
        ReachableStream stream(new tovancore::DataPipe(10, nullptr), nullptr);
        stream.open();
        tovancore::PipeWaiters& waiters = stream.getWaiters();
        waiters.notePumpMoving(moving);
        int quickLooks = 0;
        const auto endless = [] { return std::numeric_limits<double>::infinity(); };
        const auto nothing = [] { return false; };
        const auto quickLook = [&] {
            ++quickLooks;
            return true;
        };
        bool ended = !moving;
        std::thread([&] { // a thread whose spins are not quiet (see BriefSpin)
            ended = waiters.wait(moving ? 30.0 : 0.2, endless, nothing, nothing, quickLook);
        })
            .join();
        EXPECT_EQ(ended, moving);
        EXPECT_EQ(quickLooks, moving ? 1 : 0);
        stream.close();
    }
}

// A spin ends as soon as the pump stops moving: the wait then sleeps as any other, and a close
// ends it with false.
TEST_F(StreamPumpTest, AWaitThatSpunSleepsOnceThePumpStopsMovingAndCloseEndsIt) {
    ReachableStream stream(new tovancore::DataPipe(10, nullptr), nullptr);
    stream.open();
    tovancore::PipeWaiters& waiters = stream.getWaiters();
    waiters.notePumpMoving(true);
    std::atomic<int> quickLooks{0};
    std::thread waiter([&] {
        const auto endless = [] { return std::numeric_limits<double>::infinity(); };
        const auto nothing = [] { return false; };
        const auto quickLook = [&] {
            ++quickLooks;
            waiters.notePumpMoving(false); // the pump waits from now on
            return false;
        };
        EXPECT_FALSE(waiters.wait(30.0, endless, nothing, nothing, quickLook));
    });
    EXPECT_TRUE(eventually([&] { return quickLooks.load() >= 1; }));
    internal::settle();
    EXPECT_EQ(quickLooks.load(), 1);
    stream.close();
    waiter.join();
}
