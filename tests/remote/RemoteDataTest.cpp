// Data through a remote device served by tovan-serve on this machine, compared with the same
// device loaded here.
#include "ChildProcess.hpp"
#include "ModuleFile.hpp"
#include "RemoteHost.hpp"

#include <tovanplugin/device/IStreamNotices.hpp>
#include <tovanplugin/factories.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace remotetest {
namespace {

// Given to the local and the remote device alike, so that their samples and properties can be
// compared. TotalSamples matches the 3000 samples the test reads from each.
const std::map<std::string, std::string> COUNTER{{"Waveform", "counter"},
                                                 {"TotalSamples", "3000"},
                                                 {"BufferSize", "100"},
                                                 {"SampleRate", "200000"},
                                                 {"SampleFormat", "int32"}};

// Takes options by value, so a shared map such as COUNTER stays as it is. The entries set here are
// written last and replace any of the same name.
std::map<std::string, std::string> remoteOptions(const ServerProcess& server,
                                                 const std::string& device,
                                                 std::map<std::string, std::string> options = {}) {
    options["Url"] = server.endpoint();
    options["Device"] = device;
    // Three silent heartbeats end a session; these tests are about data, not about a peer that
    // vanished, so a sanitized build on a busy machine must not look like one.
    options["Heartbeat"] = "1";
    return options;
}

TEST(RemoteData, SignalSamplesAndPropertiesEqualThoseOfTheLocalDevice) {
    // The local run comes first and is closed before the server starts; its samples, properties
    // and descriptions are the reference for the remote run.
    Host local(SIGNAL_DEVICE_PATH, 4096, 4096);
    const auto localProperties = local.init(COUNTER);
    local.channel->open({});
    std::vector<tovandevkit::SampleDescription> localDescriptions;
    const std::vector<double> expected = local.read(3000, 30.0, &localDescriptions);
    local.channel->close();

    ServerProcess server({"--device", "signal", "--name", "gen1"});
    Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
    auto options = remoteOptions(server, "gen1", COUNTER);
    const auto remoteProperties = remote.init(options);
    remote.channel->open({});
    std::vector<tovandevkit::SampleDescription> remoteDescriptions;
    const std::vector<double> got = remote.read(3000, 30.0, &remoteDescriptions);
    // Having all the samples is not enough: the end of the device's data must also reach the
    // client's input stream. It may arrive after the last sample, hence the polling.
    EXPECT_TRUE(
        fixture::eventually([&] { return remote.channel->getInputStream()->isDeviceDone(); }));
    remote.channel->close();
    remote.channel->term();

    // Two runs that both fell short could still be equal, so the reference must be complete before
    // the comparison means anything.
    ASSERT_EQ(expected.size(), 3000u);
    EXPECT_EQ(got, expected);
    // The remote device was also given Url, Device and Heartbeat, yet what init returns must not
    // differ from the local result.
    EXPECT_EQ(remoteProperties, localProperties);
    // An assertion, as the loop below uses one index for both lists.
    ASSERT_EQ(remoteDescriptions.size(), localDescriptions.size());
    for (std::size_t i = 0; i < remoteDescriptions.size(); ++i) {
        EXPECT_EQ(remoteDescriptions[i].sampleRate, localDescriptions[i].sampleRate);
        EXPECT_EQ(remoteDescriptions[i].firstSampleClock, localDescriptions[i].firstSampleClock);
        EXPECT_EQ(remoteDescriptions[i].channelCount, localDescriptions[i].channelCount);
        EXPECT_EQ(remoteDescriptions[i].endOfStream, localDescriptions[i].endOfStream);
        // Checked against false and not against the local run: the network must not add a gap
        // anywhere.
        EXPECT_FALSE(remoteDescriptions[i].gapBefore);
    }
    EXPECT_TRUE(remote.events.has("tovan:signal:opened"));
    EXPECT_TRUE(remote.events.has("tovan:signal:closed"));
}

// A server bound to the IPv6 loopback, reached by a Url of an IPv6 address.
TEST(RemoteData, AServerOnTheIpv6LoopbackServesAClient) {
    ServerProcess server({"--device", "signal", "--name", "gen1", "--bind", "tcp://[::1]:*"});
    ASSERT_EQ(server.endpoint().rfind("tcp://[::1]:", 0), 0u) << server.endpoint();
    Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
    remote.init(remoteOptions(server, "gen1", COUNTER));
    remote.channel->open({});
    EXPECT_EQ(remote.read(3000, 30.0).size(), 3000u);
    remote.channel->close();
    remote.channel->term();
    // An IPv4 address stays one, as clients without IPv6 need it.
    ServerProcess v4({"--device", "signal", "--bind", "tcp://127.0.0.1:*"});
    EXPECT_EQ(v4.endpoint().rfind("tcp://127.0.0.1:", 0), 0u) << v4.endpoint();
}

TEST(RemoteData, RemoteDeviceRefusalsReachTheClientWithTheirIdentifiers) {
    ServerProcess server({"--device", "signal", "--name", "gen1"});
    struct Case {
        std::map<std::string, std::string> options;
        const char* identifier;
    };
    // The first refusal comes from the signal device behind the server, the others carry
    // identifiers of the remote device. The third case is built by hand because remoteOptions
    // would fill in the Device that has to be missing.
    const std::vector<Case> cases{
        {remoteOptions(server, "gen1", {{"Waveform", "triangle"}}), "tovan:signal:badOptionValue"},
        {remoteOptions(server, "gen2"), "tovan:remote:unknownDevice"},
        {{{"Url", server.endpoint()}}, "tovan:remote:missingOption"},
        {remoteOptions(server, "gen1", {{"Window", "0"}}), "tovan:remote:badOptionValue"},
    };
    for (const Case& test : cases) {
        // A new host for each case, so that no failed init can influence the next one.
        Host remote(REMOTE_DEVICE_PATH, 4096, 4096);
        try {
            remote.init(test.options);
            ADD_FAILURE() << "init did not fail for " << test.identifier;
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), test.identifier) << error.getMessage();
        }
    }
}

TEST(RemoteData, AServerRefusesSessionsBeyondItsLimitAndTakesNewOnesOnceOneEnds) {
    ServerProcess server({"--device", "signal", "--name", "gen1", "--max-sessions", "1"});
    // Held by pointer so that the first host can be destroyed in the middle of the test, before
    // the third one is made.
    auto first = std::make_unique<Host>(REMOTE_DEVICE_PATH, 4096, 4096);
    first->init(remoteOptions(server, "gen1"));
    {
        // Lives in a block of its own, so the refused host is gone before the only place is given
        // up.
        Host second(REMOTE_DEVICE_PATH, 4096, 4096);
        try {
            second.init(remoteOptions(server, "gen1"));
            ADD_FAILURE() << "a second session was opened";
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), "tovan:remote:tooManySessions");
        }
    }
    // The term ends the session. The third init is tried just once, with no retry, so the place
    // must be free again by the time that request is handled.
    first->channel->term();
    first.reset();
    Host third(REMOTE_DEVICE_PATH, 4096, 4096);
    EXPECT_NO_THROW(third.init(remoteOptions(server, "gen1")));
}

// The library sends stream notices, so the remote output is pushed by the link's thread: the
// output stream is asynchronous, and a synchronous one is refused when the channel is built.
TEST(RemoteData, LoopbackRoundTripsEveryValueUnchanged) {
    ServerProcess server({"--device", "loopback", "--name", "lb"});
    Host remote(REMOTE_DEVICE_PATH, 100000, 100000);
    remote.init(remoteOptions(server, "lb"));
    remote.channel->open({});
    std::vector<double> written;
    for (int buffer = 0; buffer < 50; ++buffer) {
        std::vector<double> samples;
        // The buffers grow from 7 to 56 samples, 1575 in all, so the sizes do not line up with any
        // fixed block.
        for (int i = 0; i < 7 + buffer; ++i) {
            // Dividing by 3 gives values with no exact binary form, so a detour through float or
            // short text would change them. Buffer 2, sample 3 is -2003 / 3, about -667.67.
            samples.push_back((buffer * 1000 + i) * (i % 2 == 0 ? 1.0 : -1.0) / 3.0 + 1e-300 * i);
        }
        // The write is repeated until the stream takes the whole buffer; only then do its samples
        // join the expected ones.
        ASSERT_TRUE(fixture::eventually([&] { return remote.write(samples) == samples.size(); }));
        written.insert(written.end(), samples.begin(), samples.end());
    }
    // Reading starts after the last write, so everything written has to be kept somewhere on the
    // way until now.
    const std::vector<double> got = remote.read(written.size(), 30.0);
    remote.channel->close();
    remote.channel->term();
    EXPECT_EQ(got, written);
}

// A control for a device that is made and termed, nothing more.
class IdleControl : public tovanplugin::channel::IControl {
public:
    // The receiver of an event has to release it, even when it makes no use of it.
    void sendMessageEvent(tovanplugin::IMessageInfo* info) override { info->release(); }
    void sendPropertyEvent(tovanplugin::IPropertyInfo* info) override { info->release(); }
    void sendCustomEvent(tovanplugin::ICustomInfo* info) override { info->release(); }
    // The devices made with this control are never opened, so there is no stream to hand out.
    tovanplugin::channel::IDataSource* getDataSource() const override { return nullptr; }
    tovanplugin::channel::IDataSink* getDataSink() const override { return nullptr; }
};

// A library that never asks for notices gets the output polled, as before notices were sent; one
// that asks (its highest version first) gets notices of version 1 and a pushed output.
TEST(RemoteData, TheOutputIsPolledWithoutStreamNoticesAndPushedWithThem) {
    // The function pointers and devices below live in this module, so it must stay in scope until
    // the last term.
    const tovanstream::ModuleFile module(REMOTE_DEVICE_PATH);
    ASSERT_TRUE(module.isLoaded()) << module.failure();
    const auto create =
        reinterpret_cast<tovanplugin::CreateDeviceFcn>(module.function("createDevice"));
    const auto notices =
        reinterpret_cast<tovanplugin::GetStreamNoticesFcn>(module.function("getStreamNotices"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(notices, nullptr);
    IdleControl control;
    // Each round makes its own device, because asking for notices changes how that device offers
    // its output.
    for (const bool asked : {false, true}) {
        tovanplugin::device::IDevice* device = nullptr;
        ASSERT_TRUE(create(&control, &device));
        if (asked) {
            // A version above the known one is answered with null, and the lower version can still
            // be asked for afterwards.
            EXPECT_EQ(notices(device, tovanplugin::device::STREAM_NOTICES_VERSION + 1), nullptr);
            EXPECT_NE(notices(device, tovanplugin::device::STREAM_NOTICES_VERSION), nullptr);
        }
        // The polled output must be null exactly when notices were asked for. The input has no
        // polled form in either round.
        EXPECT_EQ(device->getDataSink()->getPolledOutput() == nullptr, asked) << asked;
        EXPECT_EQ(device->getDataSource()->getPolledInput(), nullptr);
        device->term();
    }
}

TEST(RemoteData, ASynchronousOutputStreamIsRefusedAsTheOutputIsPushed) {
    try {
        // The 0 asks for a synchronous output stream, and the refusal comes from the constructor,
        // before any init or server is involved.
        Host remote(REMOTE_DEVICE_PATH, 4096, 0);
        ADD_FAILURE() << "a synchronous output stream was built";
    } catch (const bravok::BkException& error) {
        EXPECT_STREQ(error.getIdentifier(), "tovan:outputstream:synchronousOutputNotPossible");
    }
}

// The reader takes one buffer now and then while the writer writes as fast as it is let: the
// writer is held back (its stream refuses while full) and every sample arrives, in order,
// with no gap and no refusal on the way.
// Buffers so large that the server's memory for the session holds fewer of them than the client
// gathers credit for before it sends it: the client still credits back what it took once no more
// comes, so the stream goes on instead of both sides waiting for each other.
TEST(RemoteData, BuffersLargerThanASessionsMemoryHoldsStillStream) {
    ServerProcess server({"--device", "signal", "--name", "gen1", "--session-memory", "1048576"});
    Host remote(REMOTE_DEVICE_PATH, 1u << 22, 4096);
    remote.init(remoteOptions(server, "gen1",
                              {{"Waveform", "counter"},
                               {"BufferSize", "65536"}, // half a megabyte a buffer
                               {"SampleRate", "10000000"},
                               {"TotalSamples", "2097152"},
                               {"Pace", "fast"}}));
    remote.channel->open({});
    const std::vector<double> got = remote.read(2097152, 60.0);
    remote.channel->close();
    remote.channel->term();
    ASSERT_EQ(got.size(), 2097152u);
    EXPECT_EQ(got.back(), 2097151.0);
}

// The reader takes one buffer now and then while the writer writes as fast as it is let: the
// writer is held back (its stream refuses while full) and every sample arrives, in order,
// with no gap and no refusal on the way.
TEST(RemoteData, ASlowReaderHoldsTheWriterBackAndLosesNothing) {
    // The queue, the window and the streams are kept small against 400 buffers of 50, 20000
    // samples in all, so the writer must run into a full stream.
    ServerProcess server({"--device", "loopback", "--name", "lb", "--queue", "500"});
    Host remote(REMOTE_DEVICE_PATH, 500, 500);
    remote.init(remoteOptions(server, "lb", {{"Window", "4"}}));
    remote.channel->open({});
    constexpr int BUFFERS = 400;
    constexpr int SIZE = 50;
    int nextBuffer = 0;
    bool heldBack = false;
    std::vector<double> got;
    std::vector<tovandevkit::SampleDescription> descriptions;
    fixture::eventually(
        [&] {
            while (nextBuffer < BUFFERS) {
                std::vector<double> samples(SIZE);
                for (int i = 0; i < SIZE; ++i) {
                    // Each sample's value is its position in the whole stream: buffer 3, sample 7
                    // is 157. Lost, repeated or swapped samples therefore show up in the check at
                    // the end.
                    samples[i] = nextBuffer * SIZE + i;
                }
                // A refused buffer is not counted, so the next pass builds the same values again
                // and retries them.
                if (remote.write(samples) == 0) {
                    heldBack = true;
                    break;
                }
                ++nextBuffer;
            }
            // One small read for each pass makes room for the writer. It may return more than the
            // one sample asked for, and all of them are kept.
            const auto some = remote.read(1, 1.0, &descriptions);
            got.insert(got.end(), some.begin(), some.end());
            return got.size() >= static_cast<std::size_t>(BUFFERS * SIZE);
        },
        60.0);
    remote.channel->close();
    remote.channel->term();
    // If the writer was never refused, the run says nothing about holding it back.
    EXPECT_TRUE(heldBack);
    // The outcome of the polling above is not looked at, so a timeout shows here as too few
    // samples.
    ASSERT_EQ(got.size(), static_cast<std::size_t>(BUFFERS * SIZE));
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], static_cast<double>(i)) << "at sample " << i;
    }
    for (const tovandevkit::SampleDescription& description : descriptions) {
        EXPECT_FALSE(description.gapBefore);
    }
    // Samples could be dropped at several points, on the network, in the remote device or in the
    // loopback, and each would report it with its own event.
    EXPECT_FALSE(remote.events.has("tovan:remote:sequenceGap"));
    EXPECT_FALSE(remote.events.has("tovan:remote:samplesRefused"));
    EXPECT_FALSE(remote.events.has("tovan:loopback:samplesRefused"));
}

TEST(RemoteData, TovanStreamStreamsFromARemoteSignalDevice) {
    ServerProcess server({"--device", "signal", "--name", "gen1"});
    // TotalSamples gives the run an end, so the tool exits by itself and the test needs no signal
    // to stop it.
    ChildProcess tool({TOVAN_STREAM_PATH, "--device", "remote", "--option",
                       "Url=" + server.endpoint(), "--option", "Device=gen1", "--option",
                       "TotalSamples=2000", "--option", "SampleRate=100000", "--direction", "in",
                       "--json"});
    int code = 0;
    ASSERT_TRUE(tool.waitForEnd(60.0, code)) << tool.err();
    ASSERT_EQ(code, 0) << tool.err();
    // The whole standard output must be one JSON document; other text printed around it would make
    // the parse throw.
    const nlohmann::json summary = nlohmann::json::parse(tool.out());
    EXPECT_EQ(summary.at("input").at("samples").get<unsigned long long>(), 2000u) << summary.dump();
}

} // namespace
} // namespace remotetest
