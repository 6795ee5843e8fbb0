// The TCP device against socat and a scripted Python peer, on 127.0.0.1.
#include "DeviceTest.hpp"

#include "Eventually.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using devicetest::Bytes;
using devicetest::DeviceHost;
using devicetest::failureOf;
using devicetest::messagesOfType;
using devicetest::Options;
using devicetest::packed;
using devicetest::PeerProcess;
using devicetest::ScratchFolder;
using devicetest::operator+;
using fixture::eventually;

// Values that fit every format, so that what arrives can be compared exactly.
std::vector<double> valuesFor(const std::string& format, std::size_t count) {
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        const double step = static_cast<double>(i);
        if (format == "int16") {
            values.push_back(std::fmod(step * 37.0, 60000.0) - 30000.0);
        } else if (format == "int32") {
            values.push_back(step * 1000003.0 - 1.0e9);
        } else {
            values.push_back(step * 0.25 - 100.0);
        }
    }
    return values;
}

Options listening(Options options) {
    options["Mode"] = "listen";
    options["Port"] = "0";
    return options;
}

std::int64_t nanosecondsOf(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

PeerProcess socatTo(const std::string& from, const std::string& to) {
    return PeerProcess({SOCAT_PATH, "-u", from, to});
}

struct RawCase {
    const char* format;
    const char* endian;
    const char* channels;
};

void PrintTo(const RawCase& c, std::ostream* out) {
    *out << c.format << " " << c.endian << " endian, " << c.channels << " channels";
}

class TcpRawFormats : public ::testing::TestWithParam<RawCase> {};

// socat sends a file of samples to the listening device and closes: the samples arrive
// unchanged, in order, in every format and byte order; the device is then done, and says why.
TEST_P(TcpRawFormats, SamplesFromSocatArriveUnchangedAndTheDeviceEnds) {
    REQUIRE_PEERS();
    const RawCase& c = GetParam();
    const std::vector<double> values = valuesFor(c.format, 3000);
    ScratchFolder scratch;
    const std::string data =
        scratch.write("data.bin", packed(values, c.format, std::string(c.endian) == "big"));

    DeviceHost host(TCP_DEVICE_PATH);
    host.init(listening({{"SampleFormat", c.format},
                         {"Endian", c.endian},
                         {"Channels", c.channels},
                         {"BufferSize", "256"}}));
    host.open();
    const std::string port = host.log.awaitProperty("LocalPort");
    ASSERT_FALSE(port.empty());
    PeerProcess socat = socatTo("FILE:" + data, "TCP:127.0.0.1:" + port);

    EXPECT_EQ(host.readSamples(values.size() + 1), values);
    EXPECT_TRUE(host.inputDone());
    EXPECT_TRUE(host.channel.getOutputStream()->isDeviceDone());
    EXPECT_EQ(socat.wait(), 0) << socat.errors();
    host.close();
    EXPECT_TRUE(host.log.saw("tovan:tcp:connected"));
    EXPECT_TRUE(host.log.saw("tovan:tcp:closedByPeer"));
    EXPECT_TRUE(host.log.saw("tovan:tcp:done"));
    EXPECT_EQ(host.log.awaitProperty("SamplesReceived"), std::to_string(values.size()));
    EXPECT_TRUE(messagesOfType(host.log, "warning").empty()) << host.log.dump();
}

INSTANTIATE_TEST_SUITE_P(Formats, TcpRawFormats,
                         ::testing::Values(RawCase{"int16", "big", "1"},
                                           RawCase{"int32", "little", "1"},
                                           RawCase{"float32", "little", "2"},
                                           RawCase{"float64", "big", "3"}));

struct LinesCase {
    const char* name;
    Options options;
    std::string text;
    std::vector<double> samples;
    unsigned int malformed;
    bool unterminated;
};

void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

class TcpLines : public ::testing::TestWithParam<LinesCase> {};

// Lines of numbers: what parses arrives, a malformed line is skipped, counted and told by a
// warning, and a last line without its line end is read and told.
TEST_P(TcpLines, WellFormedRowsArriveAndTheRestIsCountedAndTold) {
    REQUIRE_PEERS();
    const LinesCase& c = GetParam();
    ScratchFolder scratch;
    const std::string data = scratch.write("lines.txt", c.text);
    Options options = listening(c.options);
    options["Framing"] = "lines";

    DeviceHost host(TCP_DEVICE_PATH);
    host.init(options);
    host.open();
    PeerProcess socat =
        socatTo("FILE:" + data, "TCP:127.0.0.1:" + host.log.awaitProperty("LocalPort"));
    EXPECT_EQ(host.readSamples(1000), c.samples);
    EXPECT_TRUE(host.inputDone());
    host.close();
    EXPECT_EQ(host.log.awaitProperty("MalformedLines"), std::to_string(c.malformed));
    EXPECT_EQ(host.log.saw("tovan:tcp:malformedLine"), c.malformed > 0) << host.log.dump();
    EXPECT_EQ(host.log.saw("tovan:tcp:unterminatedLine"), c.unterminated) << host.log.dump();
}

INSTANTIATE_TEST_SUITE_P(Texts, TcpLines,
                         ::testing::Values(LinesCase{"OneSampleALine",
                                                     {},
                                                     "1\n2.5\nabc\n3 4\n\n-7\r\n1e3\n+4\n",
                                                     {1, 2.5, -7, 1000, 4},
                                                     2,
                                                     false},
                                           LinesCase{"RowsOfTwoIntegersAndAnUnterminatedLastLine",
                                                     {{"Channels", "2"}, {"SampleFormat", "int16"}},
                                                     "1 2\n3,4\n5;\t6\n70000 1\n1.5 2\n7 8",
                                                     {1, 2, 3, 4, 5, 6, 7, 8},
                                                     2,
                                                     true},
                                           LinesCase{"AnOverlongLineIsOneMalformedLine",
                                                     {},
                                                     "1\n" + std::string(10000, '9') + "\n2\n",
                                                     {1, 2},
                                                     1,
                                                     false}),
                         [](const ::testing::TestParamInfo<LinesCase>& info) {
                             return std::string(info.param.name);
                         });

// A stream that ends inside a sample: the whole samples arrive and the rest is told.
TEST(TcpFaults, APartialSampleAtTheEndIsToldNotDropped) {
    REQUIRE_PEERS();
    const std::vector<double> values = valuesFor("float32", 100);
    ScratchFolder scratch;
    const std::string data =
        scratch.write("data.bin", packed(values, "float32", false) + Bytes{1, 2, 3});
    DeviceHost host(TCP_DEVICE_PATH);
    host.init(listening({}));
    host.open();
    PeerProcess socat =
        socatTo("FILE:" + data, "TCP:127.0.0.1:" + host.log.awaitProperty("LocalPort"));
    EXPECT_EQ(host.readSamples(1000), values);
    host.close();
    EXPECT_TRUE(host.log.saw("tovan:tcp:partialSample")) << host.log.dump();
    EXPECT_EQ(host.log.awaitProperty("DroppedBytes"), "3");
}

// Each buffer says its channels, its rate as the option gives it and when its first bytes
// arrived, on the host's monotonic clock; the last line, read when the peer closed, is the end
// of the stream.
TEST(TcpBuffers, SayTheirChannelsTimeAndTheEndOfTheStream) {
    REQUIRE_PEERS();
    ScratchFolder scratch;
    const std::string data = scratch.write("rows.txt", "1 2\n3 4\n5 6\n7 8");
    DeviceHost host(TCP_DEVICE_PATH);
    host.init(listening({{"Framing", "lines"}, {"Channels", "2"}, {"SampleRate", "125"}}));
    host.open();
    const auto before = std::chrono::steady_clock::now();
    PeerProcess socat =
        socatTo("FILE:" + data, "TCP:127.0.0.1:" + host.log.awaitProperty("LocalPort"));
    const std::vector<devicetest::DescribedBuffer> buffers = host.readDescribed(8);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(socat.wait(), 0) << socat.errors();
    ASSERT_FALSE(buffers.empty());
    std::vector<double> samples;
    for (const devicetest::DescribedBuffer& buffer : buffers) {
        ASSERT_TRUE(buffer.described);
        const tovandevkit::SampleDescription& said = buffer.description;
        EXPECT_EQ(said.channelCount, 2u);
        EXPECT_EQ(said.sampleRate, 125.0);
        EXPECT_EQ(said.firstSampleClock, tovandevkit::SampleClock::HOST_MONOTONIC);
        EXPECT_GE(said.firstSampleTime, nanosecondsOf(before));
        EXPECT_LE(said.firstSampleTime, nanosecondsOf(after));
        EXPECT_FALSE(said.gapBefore);
        EXPECT_EQ(said.endOfStream, &buffer == &buffers.back());
        samples.insert(samples.end(), buffer.samples.begin(), buffer.samples.end());
    }
    EXPECT_EQ(samples, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

#if !defined(_WIN32)
// A port on which nobody listens: bound, read back and closed again.
std::string closedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(probe);
    return std::to_string(ntohs(local.sin_port));
}
#endif

// A refused connection is an error event; with Reconnect=2 the device tries twice more, then is
// done both ways, without a hang.
TEST(TcpFaults, ARefusedConnectionIsTriedAgainThenTheDeviceIsDone) {
    REQUIRE_PEERS();
#if !defined(_WIN32)
    DeviceHost host(TCP_DEVICE_PATH);
    host.init({{"Port", closedPort()}, {"Reconnect", "2"}});
    host.open();
    EXPECT_TRUE(host.readSamples(1).empty());
    EXPECT_TRUE(host.inputDone());
    EXPECT_TRUE(eventually([&] { return host.channel.getOutputStream()->isDeviceDone(); }));
    host.close(); // every event of the pumps has gone out
    EXPECT_EQ(host.log.count("tovan:tcp:couldNotConnect"), 3u) << host.log.dump();
    EXPECT_EQ(host.log.count("tovan:tcp:retrying"), 2u);
    EXPECT_EQ(host.log.count("tovan:tcp:done"), 1u);
    EXPECT_EQ(messagesOfType(host.log, "error").size(), 3u);
#endif
}

// The peer resets the connection mid-stream: what arrived before is a prefix of what it sent,
// the reset is an error event and the device is done.
TEST(TcpFaults, AResetMidStreamIsAnErrorAndEndsTheDevice) {
    REQUIRE_PEERS();
    const std::vector<double> values = valuesFor("float32", 1000);
    PeerProcess peer(PeerProcess::python(
        "tcp_peer.py", {"listen", "send:" + devicetest::hexOf(packed(values, "float32", false)),
                        "sleep:0.3", "reset", "sleep:1"}));
    const std::string port = peer.awaitLine("port ");
    ASSERT_FALSE(port.empty()) << peer.errors();
    DeviceHost host(TCP_DEVICE_PATH);
    host.init({{"Port", port}});
    host.open();
    const std::vector<double> got = host.readSamples(values.size() + 1);
    EXPECT_TRUE(host.inputDone());
    ASSERT_LE(got.size(), values.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), values.begin()));
    host.close(); // every event of the pumps has gone out
    EXPECT_TRUE(host.log.saw("tovan:tcp:connectionLost")) << host.log.dump();
    EXPECT_TRUE(host.log.saw("tovan:tcp:done"));
}

// In listen mode with Reconnect=1 the device accepts a second peer after the first closed: the
// samples of both arrive, in order, and the link's end is told between them.
TEST(TcpFaults, AfterThePeerClosesTheNextPeerIsAccepted) {
    REQUIRE_PEERS();
    const std::vector<double> first = valuesFor("float32", 500);
    const std::vector<double> second = valuesFor("int16", 700);
    ScratchFolder scratch;
    const std::string firstData = scratch.write("first.bin", packed(first, "float32", false));
    const std::string secondData = scratch.write("second.bin", packed(second, "float32", false));
    DeviceHost host(TCP_DEVICE_PATH);
    host.init(listening({{"Reconnect", "1"}}));
    host.open();
    const std::string target = "TCP:127.0.0.1:" + host.log.awaitProperty("LocalPort");
    {
        PeerProcess socat = socatTo("FILE:" + firstData, target);
        EXPECT_EQ(socat.wait(), 0) << socat.errors();
    }
    EXPECT_TRUE(host.log.awaitMessage("tovan:tcp:retrying")) << host.log.dump();
    PeerProcess socat = socatTo("FILE:" + secondData, target);
    std::vector<double> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(host.readSamples(expected.size() + 1), expected);
    EXPECT_TRUE(host.inputDone());
    host.close(); // every event of the pumps has gone out
    EXPECT_EQ(host.log.count("tovan:tcp:connected"), 2u) << host.log.dump();
    EXPECT_EQ(host.log.count("tovan:tcp:closedByPeer"), 2u);
}

// Output reaches socat, which writes what it received to a file: raw samples in the format
// asked for, and lines of numbers.
TEST(TcpOutput, WhatTheClientWritesIsWhatThePeerReceives) {
    REQUIRE_PEERS();
    const std::vector<double> values = valuesFor("int32", 2000);
    for (const bool lines : {false, true}) {
        SCOPED_TRACE(lines ? "lines" : "raw");
        ScratchFolder scratch;
        DeviceHost host(TCP_DEVICE_PATH);
        host.init(listening({{"SampleFormat", "int32"},
                             {"Endian", "big"},
                             {"Channels", "2"},
                             {"Framing", lines ? "lines" : "raw"}}));
        host.open();
        PeerProcess socat = socatTo("TCP:127.0.0.1:" + host.log.awaitProperty("LocalPort"),
                                    "CREATE:" + scratch.path("out"));
        ASSERT_TRUE(host.log.awaitMessage("tovan:tcp:connected")) << socat.errors();
        ASSERT_TRUE(host.writeSamples(values, 333));
        ASSERT_TRUE(
            eventually([&] { return host.channel.getOutputStream()->getDataAvailable() == 0; }));
        host.close();
        EXPECT_EQ(socat.wait(), 0) << socat.errors();
        std::string expected;
        if (lines) {
            for (std::size_t i = 0; i < values.size(); i += 2) {
                expected += std::to_string(static_cast<long long>(values[i])) + " " +
                            std::to_string(static_cast<long long>(values[i + 1])) + "\n";
            }
        } else {
            const Bytes bytes = packed(values, "int32", true);
            expected.assign(bytes.begin(), bytes.end());
        }
        EXPECT_EQ(scratch.read("out"), expected);
        EXPECT_EQ(host.log.awaitProperty("SamplesSent"), std::to_string(values.size()));
        EXPECT_FALSE(host.log.saw("tovan:tcp:leftAtClose")) << host.log.dump();
    }
}

// A peer that accepts and then neither reads nor writes: the output backs up, and close still
// returns at once, telling what was left unsent.
TEST(TcpFaults, CloseReturnsPromptlyWhileThePeerStalls) {
    REQUIRE_PEERS();
    PeerProcess peer(PeerProcess::python("tcp_peer.py", {"listen", "stall:30"}));
    const std::string port = peer.awaitLine("port ");
    ASSERT_FALSE(port.empty()) << peer.errors();
    auto host = std::make_unique<DeviceHost>(TCP_DEVICE_PATH, 65536, 65536);
    host->init({{"Port", port}, {"SampleFormat", "float64"}});
    host->open();
    ASSERT_TRUE(host->log.awaitMessage("tovan:tcp:connected"));
    tovancore::OutputStream& output = *host->channel.getOutputStream();
    std::vector<double> block(10000, 1.0);
    // Up to 32 MB, far more than the socket buffers of both ends hold: the stream stops taking
    // blocks long before, and the loop ends at its deadline.
    unsigned long long accepted = 0;
    eventually(
        [&] {
            accepted += output.write({&block});
            return accepted >= 4000000;
        },
        3.0);
    EXPECT_TRUE(host->readFor(0.05).empty());
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        host->close();
        closed = true;
    });
    EXPECT_TRUE(eventually([&] { return closed.load(); }));
    closer.join();
    EXPECT_TRUE(host->log.saw("tovan:tcp:leftAtClose")) << host->log.dump();
}

// Limits of 0: each read and write goes straight to the device on the client's thread.
TEST(TcpModes, ASynchronousStreamReadsTheSocketOnTheClientsThread) {
    REQUIRE_PEERS();
    const std::vector<double> values = valuesFor("float32", 5000);
    ScratchFolder scratch;
    const std::string data = scratch.write("data.bin", packed(values, "float32", false));
    DeviceHost host(TCP_DEVICE_PATH, 0, 0);
    host.init(listening({}));
    host.open();
    PeerProcess socat =
        socatTo("FILE:" + data, "TCP:127.0.0.1:" + host.log.awaitProperty("LocalPort"));
    EXPECT_EQ(host.readSamples(values.size() + 1), values);
    EXPECT_TRUE(host.inputDone());
}

// One TCP device listens, another connects to it: what the client writes into one comes out of
// the other, raw and as lines. Needs no peer, so it also runs where socat is missing.
TEST(TcpModes, TwoDevicesTalkToEachOtherBothWays) {
    for (const char* framing : {"raw", "lines"}) {
        SCOPED_TRACE(framing);
        const Options stream{{"Framing", framing}, {"SampleFormat", "float64"}};
        DeviceHost listener(TCP_DEVICE_PATH);
        listener.init(listening(stream));
        listener.open();
        Options connecting = stream;
        connecting["Port"] = listener.log.awaitProperty("LocalPort");
        DeviceHost caller(TCP_DEVICE_PATH);
        caller.init(connecting);
        caller.open();
        const std::vector<double> there{0.5, -1.25, 1e-300, 12345678.875};
        const std::vector<double> back{3, 2, 1};
        ASSERT_TRUE(caller.writeSamples(there, 3));
        EXPECT_EQ(listener.readSamples(there.size()), there);
        ASSERT_TRUE(listener.writeSamples(back, 2));
        EXPECT_EQ(caller.readSamples(back.size()), back);
        caller.close(); // the listener's peer closes: it is done
        EXPECT_TRUE(listener.inputDone()) << listener.log.dump();
    }
}

// Options are refused by name and value, and a port already listened on is an error of open.
TEST(TcpOptions, BadOptionsAndABusyPortAreRefused) {
    {
        DeviceHost host(TCP_DEVICE_PATH);
        EXPECT_EQ(failureOf([&] { host.init({{"Speed", "1"}}); }), "tovan:tcp:unknownOption");
        EXPECT_EQ(failureOf([&] { host.init({{"Mode", "dial"}}); }), "tovan:tcp:badOptionValue");
        EXPECT_EQ(failureOf([&] { host.init({{"Port", "65536"}}); }), "tovan:tcp:badOptionValue");
        host.init({{"Host", "127.0.0.1"}});
        EXPECT_EQ(failureOf([&] { host.open(); }),
                  "tovan:tcp:badOptionValue"); // no port to connect to
    }
    DeviceHost first(TCP_DEVICE_PATH);
    first.init(listening({}));
    first.open();
    const std::string port = first.log.awaitProperty("LocalPort");
    DeviceHost second(TCP_DEVICE_PATH);
    second.init({{"Mode", "listen"}, {"Port", port}});
    EXPECT_EQ(failureOf([&] { second.open(); }), "tovan:tcp:couldNotListen");
}

} // namespace
