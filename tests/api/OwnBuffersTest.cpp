// Devices from modules whose buffers' code is their own (OwnBuffersModule.cpp), so that a release
// after the module's unload crashes: what the device pushes while it is being ended is released
// before the unload, and its thread may ask for the channel's sides while they are being built.
#include "ApiTest.hpp"

#include <ostream>

namespace {

struct UnloadCase {
    const char* name;
    const char* path;
    bool termFirst; // else the destructor ends the device
};
std::ostream& operator<<(std::ostream& out, const UnloadCase& c) { return out << c.name; }
const UnloadCase UNLOAD_CASES[] = {
    {"ThreadPushesUntilJoinedDestroy", FIXTURE_OWN_BUFFERS_THREAD_PATH, false},
    {"ThreadPushesUntilJoinedTermThenDestroy", FIXTURE_OWN_BUFFERS_THREAD_PATH, true},
    {"PushInsideTermDestroy", FIXTURE_OWN_BUFFERS_TERM_PATH, false},
    {"PushInsideTermTermThenDestroy", FIXTURE_OWN_BUFFERS_TERM_PATH, true},
};

} // namespace

// A client of the device modules whose buffers' code is their own.
class OwnBuffersTest : public api::ApiTest {
protected:
    tovancore::Channel& buildFrom(const char* path) {
        channel = std::make_unique<tovancore::Channel>(path, theConverter(), handler, 100, 100);
        return *channel;
    }
    static int made() { return calls().occurrences("own.buffer.make"); }
    static int released() { return calls().occurrences("own.buffer.release"); }
};

class UnloadTest : public OwnBuffersTest, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(UnloadTest, BuffersPushedWhileTheDeviceEndsAreReleasedBeforeTheUnload) {
    const UnloadCase& c = GetParam();
    buildFrom(c.path);
    channel->open({});
    if (c.path == std::string(FIXTURE_OWN_BUFFERS_THREAD_PATH)) {
        ASSERT_TRUE(api::eventually([] { return made() > 0; })) << "the thread never pushed";
    }

    if (c.termFirst) {
        channel->term();
        EXPECT_EQ(channel->getInputStream()->getDataAvailable(), 0u) << "pushed in term, kept";
    }
    channel.reset();

    EXPECT_EQ(calls().occurrences("own.device.term"), 1);
    EXPECT_GT(made(), 0);
    EXPECT_EQ(released(), made());
}

INSTANTIATE_TEST_SUITE_P(Devices, UnloadTest, ::testing::ValuesIn(UNLOAD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamSlotTest : public OwnBuffersTest {};

// The device's thread asks for the channel's sides from inside the factory on, while the channel
// builds its streams: it sees null until each stream is built, then the stream.
TEST_F(StreamSlotTest, DeviceThreadMayAskForItsSidesWhileTheStreamsAreBuilt) {
    buildFrom(FIXTURE_OWN_BUFFERS_THREAD_PATH);

    EXPECT_TRUE(api::eventually([] { return calls().occurrences("own.sink.seen") == 1; }));
    EXPECT_TRUE(api::eventually([] { return calls().occurrences("own.source.seen") == 1; }));
    channel.reset();
    EXPECT_EQ(released(), made());
}
