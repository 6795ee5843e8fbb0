// What reaches the client's handler: the device's records, and the data notifications.
#include "ApiTest.hpp"

#include <mutex>
#include <thread>

using api::RecordingHandler;
using fixture::TestDevice;
using Kind = RecordingHandler::Kind;

class EventTest : public api::ApiTest {};

TEST_F(EventTest, DeviceRecordsReachTheHandlerUntouchedOnTheDevicesThread) {
    build(100, 100);
    fixture::TestMessage* const message = ledger().makeMessage("hello");
    fixture::TestProperty* const property = ledger().makeProperty("Gain", "3");
    fixture::TestCustom* const custom = ledger().makeCustom(42);

    std::thread deviceThread([&] {
        device().control()->sendMessageEvent(message);
        device().control()->sendPropertyEvent(property);
        device().control()->sendCustomEvent(custom);
    });
    // Read before join(): a joined std::thread gives back the empty id, which would match no
    // event.
    const std::thread::id deviceId = deviceThread.get_id();
    deviceThread.join();

    const std::vector<RecordingHandler::Event> events = handler.events();
    ASSERT_EQ(events.size(), 3u);
    // Comparing addresses shows that the handler got the device's own objects and not copies of
    // them.
    const std::vector<std::pair<Kind, const void*>> expected{
        {Kind::Message, message}, {Kind::Property, property}, {Kind::Custom, custom}};
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(events[index].kind, expected[index].first);
        EXPECT_EQ(events[index].record, expected[index].second);
        EXPECT_EQ(events[index].thread, deviceId);
        EXPECT_EQ(events[index].releasesOnArrival, 0);
    }
    // The records are the handler's now: nothing in the library has ended them.
    EXPECT_EQ(message->releaseCount() + property->releaseCount() + custom->releaseCount(), 0);
}

TEST_F(EventTest, NullEventHandlerReleasesEachRecordDuringTheSend) {
    withoutPumps();
    build(100, 100, nullHandler);
    fixture::TestMessage* const message = ledger().makeMessage("hello");
    fixture::TestProperty* const property = ledger().makeProperty("Gain", "3");
    fixture::TestCustom* const custom = ledger().makeCustom(42);

    device().control()->sendMessageEvent(message);
    // The count is read straight after the send, so the release must happen before the call
    // returns. It can still be read because the fixture's records outlive their release.
    EXPECT_EQ(message->releaseCount(), 1);
    device().control()->sendPropertyEvent(property);
    EXPECT_EQ(property->releaseCount(), 1);
    device().control()->sendCustomEvent(custom);
    EXPECT_EQ(custom->releaseCount(), 1);

    // Data notifications have no effect on it: data flows as ever.
    ASSERT_TRUE(channelSink().write(buffer(10, 1)));
    EXPECT_EQ(output().write({datum(20, 2)}), 20u);
    tovanplugin::IDataBuffer* const pulled = channelSource().read();
    ASSERT_NE(pulled, nullptr);
    // The pulled buffer is the puller's to release; left alone, it would fail the fixture's check
    // that every plug-in object was ended exactly once.
    pulled->release();
    std::vector<void*> data;
    unsigned int countRead = 0;
    input().read(10, data, countRead);
    EXPECT_EQ(tagsOf(data), std::vector<int>{1});
}

TEST_F(EventTest, DataReceivedTellsTheTotalQueued) {
    TestDevice::script().polledInput = false;
    build(100, 100);

    ASSERT_TRUE(channelSink().write(buffer(10, 1)));
    ASSERT_TRUE(channelSink().write(buffer(20, 2)));
    std::vector<void*> data;
    unsigned int countRead = 0;
    input().read(1, data, countRead);

    // The second total is 10 + 20: all that is queued after the write, not what the write added.
    // The read that follows notifies no one.
    EXPECT_EQ(handler.totals(Kind::Received), (std::vector<unsigned int>{10, 30}));
    EXPECT_TRUE(handler.events(Kind::Sent).empty());
}

TEST_F(EventTest, DataSentTellsTheTotalStillQueued) {
    TestDevice::script().polledOutput = false;
    build(100, 100);

    EXPECT_EQ(output().write({datum(10, 1), datum(20, 2)}), 30u);
    // Queueing is not sending: the notification comes when the device pulls.
    EXPECT_TRUE(handler.events(Kind::Sent).empty());
    tovanplugin::IDataBuffer* const pulled = channelSource().read();
    ASSERT_NE(pulled, nullptr);
    pulled->release();

    // 30 were queued and the pulled buffer held 10, so 20 remain.
    EXPECT_EQ(handler.totals(Kind::Sent), std::vector<unsigned int>{20});
    EXPECT_TRUE(handler.events(Kind::Received).empty());
}

TEST_F(EventTest, FlushAndTermNotifyNothing) {
    withoutPumps();
    build(100, 100);
    fixture::TestBuffer* const flushedIn = buffer(10, 1);
    ASSERT_TRUE(channelSink().write(flushedIn));
    EXPECT_EQ(output().write({datum(20, 2)}), 20u);
    const std::size_t notifications = handler.dataNotifications();

    input().flush();
    output().flush();
    EXPECT_EQ(flushedIn->releaseCount(), 1);
    // The output buffer was made from the datum during the write, so the test holds no pointer to
    // it and takes the ledger's newest. This must come before the next buffer is made.
    EXPECT_EQ(ledger().buffers().back()->releaseCount(), 1);
    ASSERT_TRUE(channelSink().write(buffer(30, 3)));
    EXPECT_EQ(output().write({datum(40, 4)}), 40u);
    channel->term();

    // The one addition is the push of 30; the flushes add nothing, nor does term() with 30 and 40
    // still queued.
    EXPECT_EQ(handler.dataNotifications(), notifications + 1) << "only the device's write";
    // Checked before TearDown() destroys the channel, so term() itself has to release what was
    // still queued.
    EXPECT_EQ(ledger().unreleased(), 0);
}

TEST_F(EventTest, SynchronousStreamsNeverNotify) {
    build(0, 0);
    // Synchronous reads and writes go straight to the device, and TearDown() fails a test that
    // polls it while closed.
    channel->open({});
    device().input().queue(buffer(10, 1));

    std::vector<void*> data;
    unsigned int countRead = 0;
    input().read(10, data, countRead);
    EXPECT_EQ(output().write({datum(20, 2)}), 20u);
    fixture::TestBuffer* const pushed = buffer(30, 3);
    // With no queue there is nowhere to put pushed data: the write is refused, yet the buffer is
    // still released, once.
    EXPECT_FALSE(channelSink().write(pushed));

    EXPECT_EQ(tagsOf(data), std::vector<int>{1});
    EXPECT_EQ(device().output().taken(), std::vector<int>{2});
    EXPECT_EQ(pushed->releaseCount(), 1);
    EXPECT_EQ(handler.dataNotifications(), 0u);
    channel->close();
}

// While the factory runs the channel has no streams yet, but events already reach the handler.
TEST_F(EventTest, EventsFromInsideTheFactoryReachTheHandler) {
    TestDevice::script().actInFactory = true;
    build(100, 100);

    const std::vector<RecordingHandler::Event> events = handler.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::Message);
    EXPECT_EQ(events[1].kind, Kind::Property);
    EXPECT_EQ(events[2].kind, Kind::Custom);
    EXPECT_FALSE(device().sinkSeenInFactory);
    EXPECT_FALSE(device().sourceSeenInFactory);
    EXPECT_NE(device().control()->getDataSink(), nullptr);
    EXPECT_NE(device().control()->getDataSource(), nullptr);
}

// The handler runs under the stream's lock on the pump's thread; calling back into the same
// stream there goes through, and a stream woken from its own pump's thread carries on.
TEST_F(EventTest, HandlerMayUseTheSameStreamFromThePumpsThread) {
    build(100, 100);
    // Guards both vectors, which the pump's thread fills while the test's thread looks at their
    // size.
    std::mutex mutex;
    std::vector<int> readInHandler;
    std::vector<std::thread::id> readers;
    handler.onReceived = [&](unsigned int) {
        std::vector<void*> data;
        unsigned int countRead = 0;
        // The two buffers hold 30 counts together, so 1000 can never be met. The read has to
        // return even so: the pump could not bring more while its own thread is inside this call.
        input().read(1000, data, countRead);
        std::lock_guard<std::mutex> guard(mutex);
        for (const int tag : tagsOf(data)) {
            readInHandler.push_back(tag);
        }
        readers.push_back(std::this_thread::get_id());
    };
    bool refilled = false; // only the output pump's thread touches it
    handler.onSent = [&](unsigned int) {
        // The flag is set before the write, so the refill happens once; without it the sending of
        // one refill would bring the next, and the output would never run dry.
        if (!refilled) {
            refilled = true;
            output().write({datum(5, 12)});
        }
    };
    channel->open({});
    device().input().queue(buffer(10, 1));
    device().input().queue(buffer(20, 2));
    EXPECT_EQ(output().write({datum(5, 11)}), 5u);

    EXPECT_TRUE(api::eventually([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return readInHandler.size() == 2;
    }));
    EXPECT_TRUE(api::eventually([&] { return device().output().taken().size() == 2; }));
    // Closing ends the pumps' work, so the vectors can be read below without the mutex.
    channel->close();

    EXPECT_EQ(readInHandler, (std::vector<int>{1, 2}));
    for (const std::thread::id reader : readers) {
        EXPECT_NE(reader, std::this_thread::get_id());
    }
    EXPECT_EQ(device().output().taken(), (std::vector<int>{11, 12}));
    EXPECT_EQ(input().getDataAvailable(), 0u);
}
