// How data moves in each mode that a stream's limit and its device's polled interface choose.
#include "ApiTest.hpp"

#include <thread>

using api::RecordingHandler;
using fixture::TestDevice;
using Kind = RecordingHandler::Kind;

// Runs a channel through the ways data can move: by a pump thread, by the device's own thread, or
// directly inside the client's call. A nonzero limit gives a stream a queue, which a pump serves
// if the device's interface is polled and the device itself pushes to or pulls from if not. A
// limit of 0 leaves no queue, so read and write go straight to the device. Each test builds the
// channel for one such mode, moves tagged buffers through it, and checks their order, the counts,
// and the thread on which the handler was notified.
class ModeTest : public api::ApiTest {};

TEST_F(ModeTest, PolledInputWithALimitIsMovedByThePumpOnceOpen) {
    build(100, 100);
    device().input().queue(buffer(10, 1));
    device().input().queue(buffer(20, 2));
    EXPECT_EQ(input().getDataLimit(), 100u);

    channel->open({});
    // Both buffers must be in before the read, or it could return the first one alone.
    ASSERT_TRUE(api::eventually([&] { return input().getDataAvailable() == 30; }));
    std::vector<void*> data;
    unsigned int countRead = 0;
    input().read(100, data, countRead);

    EXPECT_EQ(tagsOf(data), (std::vector<int>{1, 2}));
    EXPECT_EQ(countRead, 30u);
    // Each total is what the stream holds after an arrival: 10, then 10 + 20 = 30, because nothing
    // is read in between.
    EXPECT_EQ(handler.totals(Kind::Received), (std::vector<unsigned int>{10, 30}));
    for (const auto& event : handler.events(Kind::Received)) {
        EXPECT_NE(event.thread, std::this_thread::get_id()) << "not moved by a pump thread";
    }
    channel->close();
}

TEST_F(ModeTest, PolledOutputWithALimitIsMovedByThePumpOnceOpen) {
    build(100, 100);
    // Written while closed, the buffers wait in the stream until the pump runs.
    EXPECT_EQ(output().write({datum(10, 1), datum(20, 2)}), 30u);
    EXPECT_EQ(device().output().writes(), 0);

    channel->open({});
    ASSERT_TRUE(api::eventually([&] { return device().output().taken().size() == 2; }));

    EXPECT_EQ(device().output().taken(), (std::vector<int>{1, 2}));
    EXPECT_EQ(output().getDataAvailable(), 0u);
    // Both buffers were queued before the pump started, so the totals are what remains after each
    // one leaves: 30 - 10 = 20, then 0.
    EXPECT_EQ(handler.totals(Kind::Sent), (std::vector<unsigned int>{20, 0}));
    for (const auto& event : handler.events(Kind::Sent)) {
        EXPECT_NE(event.thread, std::this_thread::get_id()) << "not moved by a pump thread";
    }
    channel->close();
}

TEST_F(ModeTest, UnpolledInputWithALimitIsPushedByTheDevice) {
    TestDevice::script().polledInput = false;
    build(100, 100);
    channel->open({});

    std::vector<bool> accepted;
    std::thread deviceThread([&] {
        accepted.push_back(channelSink().isSpaceAvailable());
        accepted.push_back(channelSink().write(buffer(10, 1)));
        accepted.push_back(channelSink().write(buffer(20, 2)));
    });
    // Taken before join(), after which get_id() would return the id that stands for no thread.
    const std::thread::id deviceId = deviceThread.get_id();
    // After the join, accepted can be read without a lock and both notifications have been made.
    deviceThread.join();
    std::vector<void*> data;
    unsigned int countRead = 0;
    input().read(30, data, countRead);

    EXPECT_EQ(accepted, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(tagsOf(data), (std::vector<int>{1, 2}));
    EXPECT_EQ(countRead, 30u);
    // Without this size check the loop below would pass on an empty list.
    ASSERT_EQ(handler.events(Kind::Received).size(), 2u);
    for (const auto& event : handler.events(Kind::Received)) {
        EXPECT_EQ(event.thread, deviceId);
    }
    EXPECT_EQ(device().input().reads(), 0);
}

TEST_F(ModeTest, UnpolledOutputWithALimitIsPulledByTheDevice) {
    TestDevice::script().polledOutput = false;
    build(100, 100);
    channel->open({});
    EXPECT_EQ(output().write({datum(10, 1), datum(20, 2)}), 30u);

    std::vector<int> pulled;
    bool nothingLeft = false;
    std::thread deviceThread([&] {
        while (channelSource().isDataAvailable()) {
            tovanplugin::IDataBuffer* const taken = channelSource().read();
            pulled.push_back(static_cast<fixture::TestBuffer*>(taken)->getTag());
            taken->release(); // the device owns what it pulls
        }
        // With the queue drained, a further read gives null instead of waiting for data.
        nothingLeft = channelSource().read() == nullptr;
    });
    const std::thread::id deviceId = deviceThread.get_id();
    deviceThread.join();

    EXPECT_EQ(pulled, (std::vector<int>{1, 2}));
    EXPECT_TRUE(nothingLeft);
    EXPECT_EQ(handler.totals(Kind::Sent), (std::vector<unsigned int>{20, 0}));
    for (const auto& event : handler.events(Kind::Sent)) {
        EXPECT_EQ(event.thread, deviceId);
    }
    EXPECT_EQ(device().output().writes(), 0);
}

TEST_F(ModeTest, SynchronousInputReadsOneBufferFromTheDevicePerCall) {
    // The first argument is the input stream's limit, the second the output's; 0 makes that stream
    // synchronous.
    build(0, 100);
    channel->open({});
    device().input().queue(buffer(10, 1));
    device().input().queue(buffer(20, 2));
    // The queries answer from the device: data or not, never a count.
    EXPECT_EQ(input().getDataLimit(), 0u);
    // Two buffers with 30 in total are waiting, yet the answer is 1, meaning only that there is
    // data.
    EXPECT_EQ(input().getDataAvailable(), 1u);
    EXPECT_EQ(input().getSpaceAvailable(), 0u);

    std::vector<int> tags;
    std::vector<unsigned int> counts;
    // The third call finds the device empty but still polls it, which gives three reads and a
    // count of 0.
    for (int call = 0; call < 3; ++call) {
        std::vector<void*> data;
        // Starts at a value no read here returns, so the 0 expected from the last call must have
        // been written by read itself.
        unsigned int countRead = 99;
        // 1000 has room for both buffers, so it is the mode and not the maximum that ends each
        // call after one.
        input().read(1000, data, countRead);
        for (const int tag : tagsOf(data)) {
            tags.push_back(tag);
        }
        counts.push_back(countRead);
        EXPECT_EQ(device().input().reads(), call + 1) << "one polled read per call";
    }

    EXPECT_EQ(tags, (std::vector<int>{1, 2}));
    EXPECT_EQ(counts, (std::vector<unsigned int>{10, 20, 0}));
    // The device cannot push into a synchronous stream: it is refused and released.
    fixture::TestBuffer* const pushed = buffer(5, 3);
    EXPECT_FALSE(channelSink().isSpaceAvailable());
    EXPECT_FALSE(channelSink().write(pushed));
    EXPECT_EQ(pushed->releaseCount(), 1);
    EXPECT_EQ(handler.dataNotifications(), 0u);
}

TEST_F(ModeTest, SynchronousOutputWritesOneElementToTheDevicePerCall) {
    build(100, 0);
    channel->open({});
    // The queries answer from the device: space or not, never a count.
    EXPECT_EQ(output().getDataLimit(), 0u);
    EXPECT_EQ(output().getSpaceAvailable(), 1u);
    device().output().setSpace(false);
    EXPECT_EQ(output().getSpaceAvailable(), 0u);
    device().output().setSpace(true);
    EXPECT_EQ(output().getDataAvailable(), 0u);

    // Of the 60 offered only the first element's 10 is accepted; the other two are not even
    // converted, and remain the caller's to write again.
    EXPECT_EQ(output().write({datum(10, 1), datum(20, 2), datum(30, 3)}), 10u);
    EXPECT_EQ(calls().occurrences("converter.convertDataFromClient"), 1);
    EXPECT_EQ(device().output().writes(), 1);
    EXPECT_EQ(device().output().taken(), (std::vector<int>{1}));

    // A refusal by the device: nothing accepted, the buffer released by the stream.
    device().output().setAccepting(false);
    // The element is converted before the device refuses it, so there is a buffer that has to be
    // released.
    EXPECT_EQ(output().write({datum(40, 4)}), 0u);
    EXPECT_EQ(device().output().writes(), 2);
    EXPECT_EQ(ledger().buffers().back()->releaseCount(), 1);

    // The pull side stays empty too, since a synchronous stream queues nothing.
    EXPECT_FALSE(channelSource().isDataAvailable());
    EXPECT_EQ(channelSource().read(), nullptr);
    EXPECT_EQ(handler.dataNotifications(), 0u);
}
