#include "FixtureTest.hpp"
#include "InternalSupport.hpp"

#include "transport/InputPipe.hpp"
#include "transport/InputPump.hpp"
#include "transport/OutputPipe.hpp"
#include "transport/OutputPump.hpp"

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
    tovancore::InputPump pump{&input, input.getPolledInput(), &streamSide};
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
    tovancore::OutputPump pump{&output, output.getPolledOutput(), &streamSide};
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
