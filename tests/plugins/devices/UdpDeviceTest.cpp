// The UDP device against socat and a Python peer, on 127.0.0.1.
#include "DeviceTest.hpp"

#include "Eventually.hpp"

#include <sstream>

#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using devicetest::Bytes;
using devicetest::DeviceHost;
using devicetest::failureOf;
using devicetest::hexOf;
using devicetest::messagesOfType;
using devicetest::packed;
using devicetest::PeerProcess;
using devicetest::ScratchFolder;
using devicetest::operator+;
using fixture::eventually;

Bytes numbered(unsigned long long number, unsigned int bytes) {
    Bytes head;
    for (unsigned int i = 0; i < bytes; ++i) {
        head.push_back(static_cast<unsigned char>(number >> (8 * (bytes - 1 - i))));
    }
    return head;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        all.push_back(line);
    }
    return all;
}

// socat sends a file as one datagram: it arrives as one buffer, unchanged.
TEST(UdpInput, ADatagramFromSocatIsOneBuffer) {
    REQUIRE_PEERS();
    std::vector<double> values;
    for (int i = 0; i < 1000; ++i) {
        values.push_back(i * 0.5 - 3.0);
    }
    ScratchFolder scratch;
    const std::string data = scratch.write("data.bin", packed(values, "float32", false));
    DeviceHost host(UDP_DEVICE_PATH);
    host.init({{"Bind", "127.0.0.1:0"}});
    host.open();
    const std::string port = host.log.awaitProperty("LocalPort");
    PeerProcess socat({SOCAT_PATH, "-u", "FILE:" + data, "UDP-SENDTO:127.0.0.1:" + port});
    EXPECT_EQ(socat.wait(), 0) << socat.errors();
    tovancore::InputStream& input = *host.channel.getInputStream();
    ASSERT_TRUE(eventually([&] { return input.getDataAvailable() >= values.size(); }));
    std::vector<void*> read;
    unsigned int countRead = 0;
    input.read(1, read, countRead);
    ASSERT_EQ(read.size(), 1u);
    const std::unique_ptr<std::vector<double>> samples(static_cast<std::vector<double>*>(read[0]));
    EXPECT_EQ(*samples, values);
    host.close();
    EXPECT_EQ(host.log.awaitProperty("DatagramsReceived"), "1");
}

struct SequenceCase {
    const char* sequence;
    std::vector<unsigned long long> sent; // the numbers, in the order sent
    std::vector<unsigned long long> kept; // the numbers whose samples arrive
    unsigned long long lost;
    unsigned long long late;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.sequence; }

class UdpSequence : public ::testing::TestWithParam<SequenceCase> {};

// Numbered datagrams: a gap in the numbers is told as lost datagrams before the next one, a
// datagram that comes late or twice is dropped and told; the rest arrive in order.
TEST_P(UdpSequence, LostAndLateDatagramsAreCountedAndTold) {
    REQUIRE_PEERS();
    const SequenceCase& c = GetParam();
    const unsigned int headBytes = std::string(c.sequence) == "u32" ? 4 : 8;
    DeviceHost host(UDP_DEVICE_PATH);
    host.init({{"Sequence", c.sequence}, {"SampleFormat", "int32"}, {"Endian", "big"}});
    host.open();
    std::vector<std::string> arguments{"send", host.log.awaitProperty("LocalPort")};
    for (const unsigned long long number : c.sent) {
        const double low = static_cast<double>(number % 1000);
        arguments.push_back(
            hexOf(numbered(number, headBytes) + packed({low, -low}, "int32", true)));
    }
    PeerProcess peer(PeerProcess::python("udp_peer.py", arguments));
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    std::vector<double> expected;
    for (const unsigned long long number : c.kept) {
        const double low = static_cast<double>(number % 1000);
        expected.push_back(low);
        expected.push_back(-low);
    }
    EXPECT_EQ(host.readSamples(expected.size()), expected);
    EXPECT_TRUE(eventually([&] {
        return host.log.count("tovan:udp:lateDatagram") == c.late &&
               (c.lost == 0) != host.log.saw("tovan:udp:datagramsLost");
    })) << host.log.dump();
    host.close();
    EXPECT_EQ(host.log.awaitProperty("DatagramsLost"), std::to_string(c.lost));
    EXPECT_EQ(host.log.awaitProperty("DatagramsLate"), std::to_string(c.late));
}

// Lost datagrams are a gap before the next buffer, lost on the network: its size in samples when
// the datagrams on both sides of it are of one size, unknown when they are not. Every buffer says
// its channels and rate.
TEST(UdpBuffers, LostDatagramsAreAGapOfTheirSamples) {
    REQUIRE_PEERS();
    DeviceHost host(UDP_DEVICE_PATH);
    host.init({{"Sequence", "u32"},
               {"SampleFormat", "int16"},
               {"Channels", "2"},
               {"SampleRate", "8000"}});
    host.open();
    const std::vector<std::pair<unsigned long long, std::vector<double>>> sent{
        {0, {1, -1}}, {1, {2, -2}}, {3, {4, -4}}, {4, {5, -5, 6, -6}}, {6, {7, -7}}};
    std::vector<std::string> arguments{"send", host.log.awaitProperty("LocalPort")};
    for (const auto& datagram : sent) {
        arguments.push_back(
            hexOf(numbered(datagram.first, 4) + packed(datagram.second, "int16", false)));
    }
    PeerProcess peer(PeerProcess::python("udp_peer.py", arguments));
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    const std::vector<devicetest::DescribedBuffer> buffers = host.readDescribed(12);
    ASSERT_EQ(buffers.size(), sent.size());
    const std::vector<bool> gaps{false, false, true, false, true};
    const std::vector<std::uint64_t> lost{0, 0, 2, 0,
                                          tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN};
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        SCOPED_TRACE(i);
        const tovandevkit::SampleDescription& said = buffers[i].description;
        ASSERT_TRUE(buffers[i].described);
        EXPECT_EQ(buffers[i].samples, sent[i].second);
        EXPECT_EQ(said.channelCount, 2u);
        EXPECT_EQ(said.sampleRate, 8000.0);
        EXPECT_EQ(said.firstSampleClock, tovandevkit::SampleClock::HOST_MONOTONIC);
        EXPECT_EQ(said.gapBefore, gaps[i]);
        EXPECT_EQ(said.lostCount, lost[i]);
        if (gaps[i]) {
            EXPECT_EQ(said.gapOrigin, tovandevkit::GapOrigin::NETWORK);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, UdpSequence,
    ::testing::Values(SequenceCase{"u32", {0, 1, 2, 4, 5, 3, 6, 6, 7}, {0, 1, 2, 4, 5, 6, 7}, 1, 2},
                      SequenceCase{"u32",
                                   {4294967294ULL, 4294967295ULL, 0, 1, 5},
                                   {4294967294ULL, 4294967295ULL, 0, 1, 5},
                                   3,
                                   0},
                      SequenceCase{"u64", {7, 8, 12, 9, 13}, {7, 8, 12, 13}, 3, 1}));

// The bytes of a datagram past its last whole sample, and a datagram too short for its number,
// are dropped and told.
TEST(UdpInput, IncompleteSamplesAndShortDatagramsAreTold) {
    REQUIRE_PEERS();
    DeviceHost host(UDP_DEVICE_PATH);
    host.init({{"Sequence", "u64"}, {"SampleFormat", "float32"}});
    host.open();
    const Bytes good = numbered(0, 8) + packed({1.5, 2.5}, "float32", false) + Bytes{9, 9};
    PeerProcess peer(PeerProcess::python(
        "udp_peer.py", {"send", host.log.awaitProperty("LocalPort"), hexOf(good), "010203"}));
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    EXPECT_EQ(host.readSamples(2), (std::vector<double>{1.5, 2.5}));
    EXPECT_TRUE(host.log.awaitMessage("tovan:udp:shortDatagram")) << host.log.dump();
    EXPECT_TRUE(host.log.saw("tovan:udp:partialSample"));
    host.close();
    EXPECT_EQ(host.log.awaitProperty("DroppedBytes"), "5");
}

// Each output buffer is one datagram to Peer, numbered from 0.
TEST(UdpOutput, EachBufferIsOneNumberedDatagramToThePeer) {
    REQUIRE_PEERS();
    ScratchFolder scratch;
    PeerProcess peer(PeerProcess::python("udp_peer.py", {"receive", "3", scratch.path("got")}));
    const std::string port = peer.awaitLine("port ");
    ASSERT_FALSE(port.empty()) << peer.errors();
    DeviceHost host(UDP_DEVICE_PATH, 65536, 0);
    host.init({{"Peer", "127.0.0.1:" + port},
               {"Sequence", "u32"},
               {"SampleFormat", "int16"},
               {"Endian", "big"}});
    host.open();
    for (const std::vector<double>& block :
         {std::vector<double>{1, 2}, std::vector<double>{3}, std::vector<double>{4, 5, -6}}) {
        EXPECT_EQ(host.channel.getOutputStream()->write({const_cast<std::vector<double>*>(&block)}),
                  block.size());
    }
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    EXPECT_EQ(
        lines(scratch.read("got")),
        (std::vector<std::string>{"0000000000010002", "000000010003", "0000000200040005fffa"}));
}

// Without Peer, output goes back to whoever sent the last datagram.
TEST(UdpOutput, WithoutAPeerOutputGoesToTheLastSender) {
    REQUIRE_PEERS();
    ScratchFolder scratch;
    DeviceHost host(UDP_DEVICE_PATH);
    host.init({});
    host.open();
    PeerProcess peer(PeerProcess::python("udp_peer.py", {"ask", host.log.awaitProperty("LocalPort"),
                                                         hexOf(packed({0.25}, "float32", false)),
                                                         "1", scratch.path("got")}));
    EXPECT_EQ(host.readSamples(1), (std::vector<double>{0.25}));
    const std::vector<double> answer{-8.0};
    EXPECT_TRUE(host.writeSamples(answer, 1));
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    EXPECT_EQ(lines(scratch.read("got")),
              (std::vector<std::string>{hexOf(packed(answer, "float32", false))}));
}

// Two UDP devices, each the other's peer: each buffer written into one arrives at the other as
// one buffer, numbered. Needs no peer, so it also runs where socat is missing.
TEST(UdpOutput, TwoDevicesSendEachOtherNumberedDatagrams) {
    DeviceHost first(UDP_DEVICE_PATH);
    first.init({{"Sequence", "u32"}});
    first.open();
    DeviceHost second(UDP_DEVICE_PATH);
    second.init(
        {{"Sequence", "u32"}, {"Peer", "127.0.0.1:" + first.log.awaitProperty("LocalPort")}});
    second.open();
    ASSERT_TRUE(second.writeSamples({1, 2, 3, 4, 5}, 2));
    EXPECT_EQ(first.readSamples(5), (std::vector<double>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(first.writeSamples({-1}, 1)); // back to the last sender
    EXPECT_EQ(second.readSamples(1), (std::vector<double>{-1}));
    first.close();
    EXPECT_EQ(first.log.awaitProperty("DatagramsReceived"), "3");
    EXPECT_EQ(first.log.awaitProperty("DatagramsLost"), "0");
}

TEST(UdpOptions, BadAddressesAreRefused) {
    DeviceHost host(UDP_DEVICE_PATH);
    EXPECT_EQ(failureOf([&] { host.init({{"Sequence", "u16"}}); }), "tovan:udp:badOptionValue");
    host.init({{"Bind", "127.0.0.1"}});
    EXPECT_EQ(failureOf([&] { host.open(); }), "tovan:udp:badOptionValue");
    host.init({{"Bind", "127.0.0.1:0"}, {"Peer", "[::1:5"}});
    EXPECT_EQ(failureOf([&] { host.open(); }), "tovan:udp:badOptionValue");
    host.init({{"Bind", "127.0.0.1:0"}, {"Peer", "127.0.0.1:0"}}); // every send would fail
    EXPECT_EQ(failureOf([&] { host.open(); }), "tovan:udp:badOptionValue");
    host.init({{"Bind", "127.0.0.1:0"}, {"Peer", "[::1]:5000"}}); // a family it cannot reach
    EXPECT_EQ(failureOf([&] { host.open(); }), "tovan:udp:badOptionValue");
}

#if !defined(_WIN32)
// Whether this machine has an IPv6 loopback to bind to.
bool hasIpv6Loopback() {
    const int probe = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    ::close(probe);
    return bound;
}
#endif

// An IPv6 datagram holds up to 65 527 bytes, more than an IPv4 one: the largest arrives whole,
// as one buffer.
TEST(UdpInput, TheLargestIpv6DatagramArrivesWhole) {
    REQUIRE_PEERS();
#if !defined(_WIN32)
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "skipped: no IPv6 loopback here";
    }
    std::vector<double> values;
    for (int i = 0; i < (65527 - 4) / 4; ++i) { // with the number, 65 524 bytes
        values.push_back(i % 1000 - 500);
    }
    ScratchFolder scratch;
    const std::string data =
        scratch.write("big.bin", numbered(0, 4) + packed(values, "float32", false));
    DeviceHost host(UDP_DEVICE_PATH);
    host.init({{"Bind", "[::1]:0"}, {"Sequence", "u32"}});
    host.open();
    PeerProcess peer(PeerProcess::python(
        "udp_peer.py", {"-6", "sendfile", host.log.awaitProperty("LocalPort"), data}));
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    const std::vector<devicetest::DescribedBuffer> buffers = host.readDescribed(values.size());
    ASSERT_EQ(buffers.size(), 1u) << host.log.dump();
    EXPECT_EQ(buffers.front().samples, values);
    host.close();
    EXPECT_TRUE(messagesOfType(host.log, "warning").empty()) << host.log.dump();
    EXPECT_EQ(host.log.awaitProperty("DroppedBytes"), "0");
#endif
}

// A peer that restarts numbers its datagrams from 0 again, far behind the one expected: its
// datagrams are taken from there on, the first of them after a gap of unknown size, told once,
// rather than all dropped as late.
TEST(UdpSequence, APeerThatCountsAfreshIsTakenAfterAGapOfUnknownSize) {
    REQUIRE_PEERS();
    DeviceHost host(UDP_DEVICE_PATH);
    host.init({{"Sequence", "u32"}, {"SampleFormat", "int16"}});
    host.open();
    std::vector<std::string> arguments{"send", host.log.awaitProperty("LocalPort")};
    std::vector<double> expected;
    for (const unsigned long long number : {5000, 5001, 5002, 0, 1, 2, 3}) {
        const double value = static_cast<double>(number % 100);
        arguments.push_back(hexOf(numbered(number, 4) + packed({value}, "int16", false)));
        expected.push_back(value);
    }
    PeerProcess peer(PeerProcess::python("udp_peer.py", arguments));
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    const std::vector<devicetest::DescribedBuffer> buffers = host.readDescribed(expected.size());
    ASSERT_EQ(buffers.size(), expected.size()) << host.log.dump();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buffers[i].samples, std::vector<double>{expected[i]});
        EXPECT_EQ(buffers[i].description.gapBefore, i == 3);
        EXPECT_EQ(buffers[i].description.lostCount,
                  tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN);
    }
    host.close();
    EXPECT_EQ(host.log.count("tovan:udp:peerRestarted"), 1u) << host.log.dump();
    EXPECT_EQ(host.log.awaitProperty("PeerRestarts"), "1");
    EXPECT_EQ(host.log.awaitProperty("DatagramsLate"), "0");
}

// Forty datagrams that come twice are forty late ones, counted, but told in a few warnings,
// not forty.
TEST(UdpSequence, WarningsOfOneKindAreGrouped) {
    REQUIRE_PEERS();
    DeviceHost host(UDP_DEVICE_PATH);
    host.init({{"Sequence", "u32"}, {"SampleFormat", "int16"}});
    host.open();
    std::vector<std::string> arguments{"send", host.log.awaitProperty("LocalPort")};
    for (unsigned long long number = 0; number < 40; ++number) {
        const std::string datagram = hexOf(numbered(number, 4) + packed({1.0}, "int16", false));
        arguments.push_back(datagram);
        arguments.push_back(datagram);
    }
    PeerProcess peer(PeerProcess::python("udp_peer.py", arguments));
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    EXPECT_EQ(host.readSamples(40).size(), 40u);
    host.close();
    EXPECT_EQ(host.log.awaitProperty("DatagramsLate"), "40");
    const std::size_t told = host.log.count("tovan:udp:lateDatagram");
    EXPECT_GE(told, 1u);
    EXPECT_LE(told, 10u) << host.log.dump(); // one a second at most, the sending takes about one
}

} // namespace
