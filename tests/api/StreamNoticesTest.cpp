// Stream notices: a device module that exports "getStreamNotices" is asked once, for this
// library's version, and its notices then tell it of every client call that wrote output or
// freed input space; a module without the export, or one that offers another version, sees the
// library as it always was. The devices here push and pull themselves (no pumps), so the test's
// threads stand in for the device's.
#include "ApiTest.hpp"

#include <atomic>
#include <future>
#include <ostream>

namespace {

using fixture::TestDevice;

class StreamNoticesTest : public api::ApiTest {
protected:
    tovancore::Channel& buildFrom(const char* path, unsigned int inputLimit,
                                  unsigned int outputLimit) {
        withoutPumps();
        return ApiTest::buildFrom(path, inputLimit, outputLimit, handler);
    }
    static int outputNotices() { return device().notices().outputNotices(); }
    static int inputNotices() { return device().notices().inputNotices(); }

    unsigned int write(std::vector<void*> data) { return output().write(data); }
    unsigned int read(unsigned int count) {
        std::vector<void*> data; // the ledger keeps the client data
        unsigned int countRead = 0;
        input().read(count, data, countRead);
        return countRead;
    }
    // The device takes one buffer of output and ends it.
    static void deviceTakesOne() {
        tovanplugin::IDataBuffer* const taken = channelSource().read();
        ASSERT_NE(taken, nullptr);
        taken->release();
    }
};

// The module is asked right after the factory, before the device's sides, for version 1.
TEST_F(StreamNoticesTest, ModuleIsAskedOnceForThisVersionRightAfterTheFactory) {
    buildFrom(FIXTURE_NOTICES_DEVICE_PATH, 10, 10);

    EXPECT_EQ(device().noticeVersionsAsked(),
              std::vector<unsigned int>{tovanplugin::device::STREAM_NOTICES_VERSION});
    const std::vector<std::string> entries = calls().entries();
    const auto at = [&](const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) - entries.begin();
    };
    EXPECT_LT(at("device.create"), at("device.getStreamNotices"));
    EXPECT_LT(at("device.getStreamNotices"), at("device.getDataSource"));
}

// One notice for each client call that queued output, took input or flushed the input stream;
// none for calls that moved nothing, for the device's own calls, nor from term on.
TEST_F(StreamNoticesTest, OneNoticeForEachClientCallThatChangedItsSide) {
    buildFrom(FIXTURE_NOTICES_DEVICE_PATH, 3, 3);

    EXPECT_EQ(write({}), 0u);
    EXPECT_EQ(outputNotices(), 0) << "an empty write";
    EXPECT_EQ(write({datum(1, 1)}), 1u);
    EXPECT_EQ(write({datum(1, 2), datum(1, 3)}), 2u);
    EXPECT_EQ(outputNotices(), 2) << "one a call";
    EXPECT_EQ(write({datum(1, 4)}), 0u);
    EXPECT_EQ(outputNotices(), 2) << "a write refused by the full queue";
    deviceTakesOne();
    output().flush();
    EXPECT_EQ(outputNotices(), 2) << "the device's read, the output's flush";

    channelSink().write(buffer(1, 10));
    channelSink().write(buffer(1, 11));
    EXPECT_EQ(inputNotices(), 0) << "the device's writes";
    EXPECT_EQ(read(1), 1u);
    EXPECT_EQ(read(5), 1u);
    EXPECT_EQ(inputNotices(), 2);
    EXPECT_EQ(read(1), 0u);
    EXPECT_EQ(inputNotices(), 2) << "a read of an empty queue";
    channelSink().write(buffer(1, 12));
    input().flush();
    input().flush();
    EXPECT_EQ(inputNotices(), 4) << "every flush of the input, also of an empty one";

    channelSink().write(buffer(1, 13));
    channel->term(); // flushes the input twice, with the device's term() between
    EXPECT_EQ(inputNotices(), 4) << "term";
    EXPECT_EQ(outputNotices(), 2) << "term";
}

struct OfferCase {
    const char* name;
    const char* path;
    unsigned int offered; // the one version the device answers; 0 for none
    std::vector<unsigned int> asked;
};
std::ostream& operator<<(std::ostream& out, const OfferCase& c) { return out << c.name; }

class NoticesNotInUseTest : public StreamNoticesTest,
                            public ::testing::WithParamInterface<OfferCase> {};

// A module without the export (an old device) is never asked; one that answers null for this
// version (it offers a later one only, or none) gets no notice. Data moves as ever.
TEST_P(NoticesNotInUseTest, DeviceGetsNoNoticeAndDataMovesAsEver) {
    const OfferCase& c = GetParam();
    TestDevice::script().noticesVersion = c.offered;
    buildFrom(c.path, 10, 10);
    EXPECT_EQ(device().noticeVersionsAsked(), c.asked);

    EXPECT_EQ(write({datum(2, 1)}), 2u);
    channelSink().write(channelSource().read());
    EXPECT_EQ(read(2), 2u);
    input().flush();

    EXPECT_EQ(outputNotices(), 0);
    EXPECT_EQ(inputNotices(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, NoticesNotInUseTest,
    ::testing::Values(OfferCase{"ModuleWithoutTheExport", FIXTURE_DEVICE_PATH, 1, {}},
                      OfferCase{"LaterVersionOnly", FIXTURE_NOTICES_DEVICE_PATH, 2, {1}},
                      OfferCase{"NoVersion", FIXTURE_NOTICES_DEVICE_PATH, 0, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A notice that throws is dropped: the client's call returns what it would have, every buffer
// stays where the call put it, and later notices still come.
TEST_F(StreamNoticesTest, NoticeThatThrowsChangesNothingOfTheCall) {
    TestDevice::script().noticesThrow = true;
    buildFrom(FIXTURE_NOTICES_DEVICE_PATH, 10, 10);

    EXPECT_EQ(write({datum(2, 1), datum(3, 2)}), 5u);
    EXPECT_EQ(output().getDataAvailable(), 5u);
    channelSink().write(channelSource().read());
    channelSink().write(channelSource().read());
    EXPECT_EQ(read(2), 2u);
    EXPECT_EQ(input().getDataAvailable(), 3u);
    input().flush();
    EXPECT_EQ(input().getDataAvailable(), 0u);

    EXPECT_EQ(outputNotices(), 1);
    EXPECT_EQ(inputNotices(), 2);
}

// What getStreamNotices throws leaves the channel's constructor, the device termed first.
TEST_F(StreamNoticesTest, LookUpThatThrowsFailsTheChannelAndTermsTheDevice) {
    TestDevice::script().throwFromGetStreamNotices = true;
    EXPECT_THROW(buildFrom(FIXTURE_NOTICES_DEVICE_PATH, 10, 10), fixture::InjectedFault);
    EXPECT_TRUE(device().isTermed());
}

// A notice runs once the stream's lock is given back: inside it, another thread gets through to
// both of the channel's sides.
TEST_F(StreamNoticesTest, NoticeRunsWithoutTheStreamsLock) {
    buildFrom(FIXTURE_NOTICES_DEVICE_PATH, 10, 10);
    std::atomic<int> blocked{0};
    device().notices().onNotice = [&] {
        auto other = std::async(std::launch::async, [] {
            channelSink().isSpaceAvailable();
            channelSource().isDataAvailable();
        });
        if (other.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ++blocked;
        }
    };

    write({datum(1, 1)});
    channelSink().write(channelSource().read());
    read(1);
    input().flush();

    EXPECT_EQ(outputNotices() + inputNotices(), 3);
    EXPECT_EQ(blocked.load(), 0);
}

// term() sends no notice once it has begun and waits for one that runs on another client thread:
// the device is termed only after that notice has returned.
TEST_F(StreamNoticesTest, TermWaitsForARunningNoticeAndSendsNoneAfter) {
    buildFrom(FIXTURE_NOTICES_DEVICE_PATH, 10, 10);
    std::atomic<bool> entered{false};
    std::atomic<bool> mayReturn{false};
    std::atomic<int> returnedAt{0};
    device().notices().onNotice = [&] {
        entered = true;
        api::eventually([&] { return mayReturn.load(); });
        returnedAt = ledger().tick();
    };

    std::thread writer([&] { write({datum(1, 1)}); });
    ASSERT_TRUE(api::eventually([&] { return entered.load(); }));
    std::thread terming([&] { channel->term(); });
    // Long enough for a term() that does not wait to have termed the device.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mayReturn = true;
    writer.join();
    terming.join();

    EXPECT_TRUE(device().isTermed());
    EXPECT_GT(device().termStamp(), returnedAt.load());
    EXPECT_EQ(outputNotices(), 1);
    EXPECT_EQ(inputNotices(), 0) << "term's flushes";
}

// A writer, a reader and the device's thread at once: each notice counts one call of the client
// that moved something.
TEST_F(StreamNoticesTest, NoticesMatchTheCallsOfConcurrentClients) {
    buildFrom(FIXTURE_NOTICES_DEVICE_PATH, 8, 8);
    constexpr int BUFFERS = 300;
    std::atomic<int> writesThatQueued{0};
    std::atomic<int> readsThatTook{0};
    std::atomic<bool> stop{false};

    std::thread writer([&] {
        for (int tag = 0; tag < BUFFERS && !stop;) {
            if (write({datum(1, tag)}) == 1) {
                ++writesThatQueued;
                ++tag;
            }
        }
    });
    std::thread mover([&] {
        int moved = 0;
        while (moved < BUFFERS && !stop) {
            if (channelSource().isDataAvailable() && channelSink().isSpaceAvailable()) {
                channelSink().write(channelSource().read());
                ++moved;
            } else {
                std::this_thread::yield();
            }
        }
    });
    unsigned int received = 0;
    const bool done = api::eventually([&] {
        const unsigned int countRead = read(3);
        if (countRead > 0) {
            ++readsThatTook;
            received += countRead;
        }
        return received == BUFFERS;
    });
    stop = true;
    writer.join();
    mover.join();

    ASSERT_TRUE(done) << received << " of " << BUFFERS;
    EXPECT_EQ(outputNotices(), writesThatQueued.load());
    EXPECT_EQ(inputNotices(), readsThatTook.load());
}

} // namespace
