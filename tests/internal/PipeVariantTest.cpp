/*
 * Checks on one thread what four kinds of pipe report and pass on. The input and output pipes
 * queue buffers and tell the recording client their totals; the two null pipes hand reads and
 * writes straight to the device's polled side. In each test a buffer whose write was refused stays
 * with the test, which must release it, and so must one that was read out.
 */
#include "FixtureTest.hpp"
#include "InternalSupport.hpp"

#include "transport/InputPipe.hpp"
#include "transport/NullInputPipe.hpp"
#include "transport/NullOutputPipe.hpp"
#include "transport/OutputPipe.hpp"

#include <memory>
#include <vector>

using fixture::TestBuffer;
using Totals = std::vector<unsigned int>;

class PipeVariantTest : public fixture::FixtureTest {
protected:
    // Returns nullptr when the read delivers nothing, so a caller that chains release() must know
    // that a buffer is waiting.
    static tovanplugin::IDataBuffer* take(tovancore::DataPipe& pipe) {
        tovanplugin::IDataBuffer* buffer = nullptr;
        pipe.read(buffer);
        return buffer;
    }

    internal::RecordingClientHandler client;
    fixture::TestDevice device{nullptr, fixture::DeviceScript()};
};

TEST_F(PipeVariantTest, InputPipeTellsTheClientOfEveryBufferQueuedAndOfNothingElse) {
    tovancore::InputPipe pipe(100, client);
    // A write is judged by what the pipe already holds, not by the sum: at 80 of 100 the third
    // buffer still goes in and makes 120, and the fourth is refused.
    for (int tag = 1; tag <= 3; ++tag) {
        EXPECT_TRUE(pipe.write(ledger().makeBuffer(40, tag)));
    }
    TestBuffer* const refused = ledger().makeBuffer(40, 4);
    EXPECT_FALSE(pipe.write(refused));
    refused->release();
    EXPECT_EQ(client.receivedTotals(), (Totals{40, 80, 120}));

    take(pipe)->release();
    pipe.flush();
    EXPECT_EQ(client.receivedTotals(), (Totals{40, 80, 120}));
    EXPECT_TRUE(client.sentTotals().empty());
}

TEST_F(PipeVariantTest, OutputPipeTellsTheClientOfEveryBufferTakenOutAndOfNothingElse) {
    tovancore::OutputPipe pipe(100, client);
    EXPECT_TRUE(pipe.write(ledger().makeBuffer(10, 1)));
    EXPECT_TRUE(pipe.write(ledger().makeBuffer(20, 2)));
    EXPECT_TRUE(client.sentTotals().empty());
    // Each total is what remains after the read: 30 - 10 = 20, then 0.
    take(pipe)->release();
    take(pipe)->release();
    EXPECT_EQ(client.sentTotals(), (Totals{20, 0}));

    // Flushed data was never taken out, so this buffer must add no event.
    EXPECT_TRUE(pipe.write(ledger().makeBuffer(5, 3)));
    pipe.flush();
    EXPECT_EQ(client.sentTotals(), (Totals{20, 0}));
    EXPECT_TRUE(client.receivedTotals().empty());
}

TEST_F(PipeVariantTest, NullInputPipeAnswersFromThePolledInputAndRefusesPushes) {
    fixture::TestInputSide& input = device.input();
    auto pipe = std::make_unique<tovancore::NullInputPipe>(input);
    EXPECT_EQ(pipe->getDataAvailable(), 0u);
    TestBuffer* const first = ledger().makeBuffer(40, 1);
    input.queue(first);
    input.queue(ledger().makeBuffer(30, 2));
    EXPECT_EQ(pipe->getDataAvailable(), 1u); // a flag, not a count
    EXPECT_EQ(pipe->getSpaceAvailable(), 0u);
    EXPECT_EQ(pipe->getDataLimit(), 0u);

    TestBuffer* const pushed = ledger().makeBuffer(10, 3);
    EXPECT_FALSE(pipe->write(pushed));
    EXPECT_EQ(pushed->releaseCount(), 0); // still the pusher's
    pushed->release();

    EXPECT_EQ(take(*pipe), first);
    first->release();
    input.setFalseAlarm(true);
    EXPECT_EQ(pipe->getDataAvailable(), 1u);
    // Starts from a stale pointer, to show that a failed read sets it to nullptr.
    tovanplugin::IDataBuffer* buffer = first;
    EXPECT_FALSE(pipe->read(buffer));
    EXPECT_EQ(buffer, nullptr);
    // The read that gave the first buffer and the empty one; asking for available data costs no
    // read.
    EXPECT_EQ(input.reads(), 2);
    input.setFalseAlarm(false);

    // Neither flush() nor the pipe's end may reach the device, so the second buffer is still
    // queued and is released here.
    const int deviceCalls = calls().calls();
    pipe->flush();
    pipe.reset();
    EXPECT_EQ(calls().calls(), deviceCalls);
    EXPECT_EQ(input.queued(), 1u);
    input.read()->release();
}

TEST_F(PipeVariantTest, NullOutputPipeHandsEachWriteToThePolledOutputAndOffersNoData) {
    fixture::TestOutputSide& output = device.output();
    auto pipe = std::make_unique<tovancore::NullOutputPipe>(output);
    EXPECT_EQ(pipe->getSpaceAvailable(), 1u);
    output.setSpace(false);
    EXPECT_EQ(pipe->getSpaceAvailable(), 0u);
    EXPECT_EQ(pipe->getDataAvailable(), 0u);
    EXPECT_EQ(pipe->getDataLimit(), 0u);
    EXPECT_EQ(take(*pipe), nullptr);

    // The output still reports no space, yet the write succeeds: the pipe leaves the decision to
    // the device.
    EXPECT_TRUE(pipe->write(ledger().makeBuffer(10, 1))); // the device took and ended it
    output.setAccepting(false);
    TestBuffer* const refused = ledger().makeBuffer(10, 2);
    EXPECT_FALSE(pipe->write(refused));
    EXPECT_EQ(refused->releaseCount(), 0); // still the writer's
    refused->release();
    // Two writes reached the device but only tag 1 was taken, so the refusal was the device's own.
    EXPECT_EQ(output.taken(), std::vector<int>{1});
    EXPECT_EQ(output.writes(), 2);

    const int deviceCalls = calls().calls();
    pipe->flush();
    pipe.reset();
    EXPECT_EQ(calls().calls(), deviceCalls);
}
