// The TCP device against socat and a scripted Python peer, on 127.0.0.1.
#include "DeviceTest.hpp"

#include "Eventually.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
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

// Rows of channels float64 numbers in their longest shortest form (24 characters each), and
// their values.
std::vector<double> longRowValues(std::size_t channels, std::size_t rows) {
    std::vector<double> values;
    for (std::size_t i = 0; i < channels * rows; ++i) {
        values.push_back(-1.2345678901234567e-300 * static_cast<double>(i % 7 + 1));
    }
    return values;
}

std::string longRows(std::size_t channels, std::size_t rows) {
    const std::vector<double> values = longRowValues(channels, rows);
    std::string text;
    char number[64];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(number, sizeof number, "%.17g", values[i]);
        text += number;
        text += (i + 1) % channels == 0 ? "\n" : " ";
    }
    return text;
}

// A row of channels ones, padded with blanks to length bytes, and its line end.
std::string paddedRow(std::size_t channels, std::size_t length) {
    std::string text = "1";
    for (std::size_t i = 1; i < channels; ++i) {
        text += " 1";
    }
    return text + std::string(length > text.size() ? length - text.size() : 0, ' ') + "\n";
}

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
    EXPECT_EQ(host.readSamples(c.samples.size() + 1), c.samples); // until the device is done
    EXPECT_TRUE(host.inputDone());
    host.close();
    EXPECT_EQ(host.log.awaitProperty("MalformedLines"), std::to_string(c.malformed));
    EXPECT_EQ(host.log.saw("tovan:tcp:malformedLine"), c.malformed > 0) << host.log.dump();
    EXPECT_EQ(host.log.saw("tovan:tcp:unterminatedLine"), c.unterminated) << host.log.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TcpLines,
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
                                false},
                      LinesCase{"OneSignANumberAndNoEmptyField",
                                {{"Channels", "3"}},
                                "1,2,3\n1,,2,3\n+-5 1 2\n4 , 5,6\n,1,2\n"
                                "1,2,\n+7;-8;\t9\n1 2 --3\n",
                                {1, 2, 3, 4, 5, 6, 7, -8, 9},
                                5,
                                false},
                      LinesCase{"RowsOf512Channels",
                                {{"Channels", "512"}, {"SampleFormat", "float64"}},
                                longRows(512, 3),
                                longRowValues(512, 3),
                                0,
                                false},
                      LinesCase{"ALineOverTheLimitOf512Channels",
                                {{"Channels", "512"}, {"SampleFormat", "float64"}},
                                paddedRow(512, 512 * 64 + 1) + longRows(512, 1),
                                longRowValues(512, 1),
                                1,
                                false}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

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

// Each buffer says its channels and its rate as the options give them, and when its first sample
// was, on the host's monotonic clock: the first when its bytes arrived, each later one as the
// rate gives it from there, so that buffers cut from one read follow each other in time; the
// last line, read when the peer closed, is the end of the stream.
TEST(TcpBuffers, SayTheirChannelsTimeAndTheEndOfTheStream) {
    REQUIRE_PEERS();
    ScratchFolder scratch;
    const std::string data = scratch.write("rows.txt", "1 2\n3 4\n5 6\n7 8");
    DeviceHost host(TCP_DEVICE_PATH);
    host.init(listening(
        {{"Framing", "lines"}, {"Channels", "2"}, {"SampleRate", "125"}, {"BufferSize", "2"}}));
    host.open();
    const auto before = std::chrono::steady_clock::now();
    PeerProcess socat =
        socatTo("FILE:" + data, "TCP:127.0.0.1:" + host.log.awaitProperty("LocalPort"));
    const std::vector<devicetest::DescribedBuffer> buffers = host.readDescribed(8);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(socat.wait(), 0) << socat.errors();
    ASSERT_EQ(buffers.size(), 4u);
    ASSERT_TRUE(buffers.front().described);
    const std::int64_t first = buffers.front().description.firstSampleTime;
    EXPECT_GE(first, nanosecondsOf(before));
    EXPECT_LE(first, nanosecondsOf(after));
    std::vector<double> samples;
    for (const devicetest::DescribedBuffer& buffer : buffers) {
        ASSERT_TRUE(buffer.described);
        const tovandevkit::SampleDescription& said = buffer.description;
        EXPECT_EQ(said.channelCount, 2u);
        EXPECT_EQ(said.sampleRate, 125.0);
        EXPECT_EQ(said.firstSampleClock, tovandevkit::SampleClock::HOST_MONOTONIC);
        const std::int64_t frameNanoseconds = 8000000; // at 125 frames a second
        EXPECT_NEAR(static_cast<double>(said.firstSampleTime - first),
                    static_cast<double>(frameNanoseconds * (samples.size() / 2)), 1000.0);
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
// samples of both arrive, in order, and the link's end is told between them. The first ends
// inside a sample, whose bytes are dropped, not joined to the second peer's.
TEST(TcpFaults, AfterThePeerClosesTheNextPeerIsAccepted) {
    REQUIRE_PEERS();
    const std::vector<double> first = valuesFor("float32", 500);
    const std::vector<double> second = valuesFor("int16", 700);
    ScratchFolder scratch;
    const std::string firstData =
        scratch.write("first.bin", packed(first, "float32", false) + Bytes{1, 2, 3});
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
    EXPECT_EQ(host.log.awaitProperty("DroppedBytes"), "3");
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

// The peer's "stamp N" lines: when it was about to send each piece, on the host's monotonic
// clock.
std::vector<std::int64_t> stampsOf(const PeerProcess& peer) {
    std::vector<std::int64_t> stamps;
    std::istringstream lines(peer.output());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("stamp ", 0) == 0) {
            stamps.push_back(std::stoll(line.substr(6)));
        }
    }
    return stamps;
}

// The peer sends lines in pieces that each end inside a line, a while apart: each buffer is
// timed when the bytes of its first sample arrived, never before the peer sent them, so the
// times move on with the pieces rather than stay at the first byte's.
TEST(TcpBuffers, AreTimedWhenTheBytesOfTheirFirstSampleArrived) {
    REQUIRE_PEERS();
    const std::vector<std::string> pieces{"10\n2", "1\n30\n4", "1\n50\n6", "1\n70\n"};
    std::vector<std::string> actions{"listen"};
    for (const std::string& piece : pieces) {
        actions.push_back("stamp");
        actions.push_back("send:" + devicetest::hexOf(Bytes(piece.begin(), piece.end())));
        actions.push_back("sleep:0.3");
    }
    actions.push_back("close");
    PeerProcess peer(PeerProcess::python("tcp_peer.py", actions));
    const std::string port = peer.awaitLine("port ");
    ASSERT_FALSE(port.empty()) << peer.errors();
    DeviceHost host(TCP_DEVICE_PATH);
    host.init({{"Port", port}, {"Framing", "lines"}, {"PollInterval", "0.05"}});
    host.open();
    const std::vector<devicetest::DescribedBuffer> buffers = host.readDescribed(8);
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    const std::vector<std::int64_t> sent = stampsOf(peer);
    ASSERT_EQ(sent.size(), pieces.size()) << peer.output();
    // Piece k completes the line that piece k-1 began: buffer k begins in piece k-1.
    ASSERT_EQ(buffers.size(), pieces.size()) << host.log.dump();
    std::vector<double> samples;
    for (std::size_t k = 0; k < buffers.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(buffers[k].described);
        const std::int64_t time = buffers[k].description.firstSampleTime;
        EXPECT_GE(time, sent[k == 0 ? 0 : k - 1]);
        if (k > 0) {
            EXPECT_GE(time, buffers[k - 1].description.firstSampleTime);
        }
        samples.insert(samples.end(), buffers[k].samples.begin(), buffers[k].samples.end());
    }
    EXPECT_EQ(samples, (std::vector<double>{10, 21, 30, 41, 50, 61, 70}));
}

struct EndCase {
    const char* name;
    Options options;
    Bytes data;
    std::vector<double> samples;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class TcpEnd : public ::testing::TestWithParam<EndCase> {};

// socat sends a file and closes: whatever the framing, and whether the last line has its line
// end or not, the last buffer, and only it, is the end of the stream.
TEST_P(TcpEnd, TheLastBufferOfACleanEndIsTheEndOfTheStream) {
    REQUIRE_PEERS();
    const EndCase& c = GetParam();
    ScratchFolder scratch;
    const std::string data = scratch.write("data", c.data);
    Options options = listening(c.options);
    options["BufferSize"] = "64";
    options["EndOfStreamWait"] = "1"; // the longest: the close is seen within it, however busy
    DeviceHost host(TCP_DEVICE_PATH);
    host.init(options);
    host.open();
    PeerProcess socat =
        socatTo("FILE:" + data, "TCP:127.0.0.1:" + host.log.awaitProperty("LocalPort"));
    const std::vector<devicetest::DescribedBuffer> buffers = host.readDescribed(c.samples.size());
    EXPECT_EQ(socat.wait(), 0) << socat.errors();
    EXPECT_TRUE(host.inputDone());
    ASSERT_FALSE(buffers.empty());
    std::vector<double> samples;
    for (const devicetest::DescribedBuffer& buffer : buffers) {
        ASSERT_TRUE(buffer.described);
        EXPECT_EQ(buffer.description.endOfStream, &buffer == &buffers.back());
        samples.insert(samples.end(), buffer.samples.begin(), buffer.samples.end());
    }
    EXPECT_EQ(samples, c.samples);
}

std::vector<double> countTo(std::size_t count) {
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(static_cast<double>(i));
    }
    return values;
}

std::string linesOf(const std::vector<double>& values, bool lastEnded) {
    std::string text;
    for (const double value : values) {
        text += std::to_string(static_cast<long long>(value)) + "\n";
    }
    if (!lastEnded) {
        text.pop_back();
    }
    return text;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

INSTANTIATE_TEST_SUITE_P(
    Ends, TcpEnd,
    ::testing::Values(EndCase{"Raw", {}, packed(countTo(1000), "float32", false), countTo(1000)},
                      EndCase{"LinesEnded",
                              {{"Framing", "lines"}},
                              bytesOf(linesOf(countTo(300), true)),
                              countTo(300)},
                      EndCase{"LastLineUnended",
                              {{"Framing", "lines"}},
                              bytesOf(linesOf(countTo(300), false)),
                              countTo(300)}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A second peer that connects to the listening device while one is linked is turned away at
// once, with a reset and a warning, rather than left to send into a connection no one reads;
// only the first peer's samples arrive.
TEST(TcpFaults, ASecondPeerIsTurnedAwayWhileOneIsLinked) {
    REQUIRE_PEERS();
    const std::vector<double> first{1.5, 2.5, 3.5};
    DeviceHost host(TCP_DEVICE_PATH);
    host.init(listening({}));
    host.open();
    const std::string port = host.log.awaitProperty("LocalPort");
    PeerProcess linked(PeerProcess::python(
        "tcp_peer.py", {"connect", port,
                        "send:" + devicetest::hexOf(packed(first, "float32", false)), "stall:30"}));
    ASSERT_TRUE(host.log.awaitMessage("tovan:tcp:connected")) << linked.errors();
    PeerProcess second(PeerProcess::python(
        "tcp_peer.py",
        {"connect", port, "send:" + devicetest::hexOf(packed({9.0, 9.0}, "float32", false)),
         "recv:" + linked.file("second.bin")}));
    EXPECT_TRUE(host.log.awaitMessage("tovan:tcp:peerTurnedAway")) << host.log.dump();
    EXPECT_NE(second.wait(), 0) << "the second peer was not reset: " << second.output();
    linked.kill(); // ends the first link: the device is done
    EXPECT_EQ(host.readSamples(first.size() + 2), first);
    EXPECT_TRUE(host.inputDone());
}

// With Reconnect=1 a short link, a link of over ten seconds and a third one: the long link ends
// the outage and gives the one try back, so the third link is made and its samples arrive.
TEST(TcpFaults, ALinkThatLastedGivesTheTriesBack) {
    REQUIRE_PEERS();
    const std::vector<double> values{4.0, 5.0, 6.0};
    PeerProcess peer(PeerProcess::python(
        "tcp_peer.py", {"listen", "close", "accept", "sleep:10.5", "close", "accept",
                        "send:" + devicetest::hexOf(packed(values, "float32", false)), "close"}));
    const std::string port = peer.awaitLine("port ");
    ASSERT_FALSE(port.empty()) << peer.errors();
    DeviceHost host(TCP_DEVICE_PATH);
    host.init({{"Port", port}, {"Reconnect", "1"}});
    host.open();
    EXPECT_EQ(host.readSamples(values.size()), values);
    EXPECT_TRUE(host.inputDone());
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    host.close(); // every event of the pumps has gone out
    EXPECT_EQ(host.log.count("tovan:tcp:connected"), 3u) << host.log.dump();
}

struct LongCase {
    const char* name;
    const char* format;
    const char* endian;
    std::size_t channels;
    std::size_t bufferSize;
    std::size_t frames;
    std::size_t extraBytes; // of an incomplete frame at the end
};

void PrintTo(const LongCase& c, std::ostream* out) { *out << c.name; }

class TcpLongStreams : public ::testing::TestWithParam<LongCase> {};

// socat sends far more than one receive takes, in a length that is a multiple of neither the
// buffer nor the receive, and closes inside a frame: every whole frame arrives unchanged and in
// order, in buffers of whole frames of at most BufferSize samples (rounded down to whole
// frames), the last of them the end of the stream; the bytes of the incomplete frame are told.
TEST_P(TcpLongStreams, ArriveWholeInBuffersOfWholeFrames) {
    REQUIRE_PEERS();
    const LongCase& c = GetParam();
    const std::vector<double> values = valuesFor(c.format, c.frames * c.channels);
    ScratchFolder scratch;
    const Bytes extra(c.extraBytes, 0x5a);
    const std::string data =
        scratch.write("data.bin", packed(values, c.format, std::string(c.endian) == "big") + extra);
    DeviceHost host(TCP_DEVICE_PATH);
    host.init(listening({{"SampleFormat", c.format},
                         {"Endian", c.endian},
                         {"Channels", std::to_string(c.channels)},
                         {"BufferSize", std::to_string(c.bufferSize)},
                         {"EndOfStreamWait", "1"}}));
    host.open();
    PeerProcess socat =
        socatTo("FILE:" + data, "TCP:127.0.0.1:" + host.log.awaitProperty("LocalPort"));
    const std::vector<devicetest::DescribedBuffer> buffers = host.readDescribed(values.size() + 1);
    EXPECT_EQ(socat.wait(), 0) << socat.errors();
    const std::size_t most = std::max<std::size_t>(c.bufferSize / c.channels, 1) * c.channels;
    std::vector<double> samples;
    for (const devicetest::DescribedBuffer& buffer : buffers) {
        ASSERT_TRUE(buffer.described);
        ASSERT_FALSE(buffer.samples.empty());
        ASSERT_LE(buffer.samples.size(), most);
        ASSERT_EQ(buffer.samples.size() % c.channels, 0u);
        EXPECT_EQ(buffer.description.channelCount, c.channels);
        EXPECT_EQ(buffer.description.endOfStream, &buffer == &buffers.back());
        samples.insert(samples.end(), buffer.samples.begin(), buffer.samples.end());
    }
    EXPECT_EQ(samples, values);
    host.close();
    EXPECT_EQ(host.log.awaitProperty("SamplesReceived"), std::to_string(values.size()));
    EXPECT_EQ(host.log.awaitProperty("DroppedBytes"), std::to_string(c.extraBytes));
    EXPECT_EQ(host.log.saw("tovan:tcp:partialSample"), c.extraBytes > 0) << host.log.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TcpLongStreams,
    ::testing::Values(
        // Buffers of exactly one receive's 256 KiB, and one sample more than three of them.
        LongCase{"ReceiveSizedBuffers", "float32", "little", 1, 65536, 3 * 65536 + 1, 2},
        // Frames of 24 bytes cut by the edges of 7992-byte buffers and of the receives.
        LongCase{"FramesAcrossBuffers", "float64", "big", 3, 1000, 70001, 5},
        // One sample a buffer: a receive spreads over many buffers.
        LongCase{"OneSampleBuffers", "int16", "big", 1, 1, 5000, 1},
        // 64 KiB buffers of two channels, BufferSize rounded down to whole frames.
        LongCase{"RoundedToFrames", "float32", "little", 2, 16385, 300000, 0}),
    [](const ::testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });

struct SplitCase {
    const char* name;
    std::vector<std::size_t> pieces; // bytes of each send but the last, which sends the rest
    const char* endOfStreamWait;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class TcpSplitFrames : public ::testing::TestWithParam<SplitCase> {};

// float32 values whose bytes all differ from one sample to the next, so that a byte taken from
// the wrong place shows.
std::vector<double> variedFloats(std::size_t count) {
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(static_cast<float>(std::sin(static_cast<double>(i) + 0.5) * 1.0e4 *
                                            static_cast<double>(i + 1)));
    }
    return values;
}

// The peer sends big-endian frames of two float32 channels in pieces a while apart, each piece
// ending inside a sample or a frame, so that each receive ends inside one: the frames arrive
// unchanged, none lost or doubled, and nothing is dropped.
TEST_P(TcpSplitFrames, AFrameCutByTheEndOfAReceiveArrivesWhole) {
    REQUIRE_PEERS();
    const SplitCase& c = GetParam();
    const std::vector<double> values = variedFloats(40);
    const Bytes wire = packed(values, "float32", true);
    std::vector<std::string> actions{"listen"};
    std::size_t sent = 0;
    for (const std::size_t piece : c.pieces) {
        actions.push_back(
            "send:" + devicetest::hexOf(Bytes(wire.begin() + sent, wire.begin() + sent + piece)));
        actions.push_back("sleep:0.1");
        sent += piece;
    }
    actions.push_back("send:" + devicetest::hexOf(Bytes(wire.begin() + sent, wire.end())));
    actions.push_back("close");
    PeerProcess peer(PeerProcess::python("tcp_peer.py", actions));
    const std::string port = peer.awaitLine("port ");
    ASSERT_FALSE(port.empty()) << peer.errors();
    DeviceHost host(TCP_DEVICE_PATH);
    host.init({{"Port", port},
               {"Endian", "big"},
               {"Channels", "2"},
               {"BufferSize", "16"},
               {"EndOfStreamWait", c.endOfStreamWait}});
    host.open();
    EXPECT_EQ(host.readSamples(values.size() + 1), values);
    EXPECT_TRUE(host.inputDone());
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    host.close();
    EXPECT_EQ(host.log.awaitProperty("DroppedBytes"), "0") << host.log.dump();
    EXPECT_TRUE(messagesOfType(host.log, "warning").empty()) << host.log.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, TcpSplitFrames,
    ::testing::Values(
        // A frame and a byte, then three bytes (the sample done, its frame not), then the rest.
        SplitCase{"InsideASampleThenInsideAFrame", {9, 3}, "0.002"},
        // The same with buffers never held back: each piece's whole frames go out at once.
        SplitCase{"NotHeldBack", {9, 3}, "0"},
        // A buffer's worth and part of a frame, then the rest of that frame and more.
        SplitCase{"PastTheEdgeOfABuffer", {67, 70}, "0.002"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// A peer that sends a few samples and part of one, then holds the link open without sending:
// the whole samples arrive while it waits, not once a buffer is full or the link ends, and what
// was left of the last sample is told at close.
TEST(TcpBuffers, SamplesArriveWhileThePeerHoldsTheLinkOpen) {
    REQUIRE_PEERS();
    const std::vector<double> values{1.0, 2.0, 3.0};
    PeerProcess peer(PeerProcess::python(
        "tcp_peer.py",
        {"listen", "send:" + devicetest::hexOf(packed(values, "float32", false) + Bytes{7}),
         "stall:50"}));
    const std::string port = peer.awaitLine("port ");
    ASSERT_FALSE(port.empty()) << peer.errors();
    DeviceHost host(TCP_DEVICE_PATH);
    host.init({{"Port", port}, {"BufferSize", "65536"}});
    host.open();
    EXPECT_EQ(host.readSamples(values.size()), values);
    host.close();
    EXPECT_TRUE(host.log.saw("tovan:tcp:leftAtClose")) << host.log.dump();
    EXPECT_EQ(host.log.awaitProperty("DroppedBytes"), "1");
}

} // namespace
