// The serial device on one end of a pair of pseudo-terminals made by socat; the test is the
// peer on the other end.
#include "DeviceTest.hpp"

#include "Eventually.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using devicetest::Bytes;
using devicetest::DeviceHost;
using devicetest::failureOf;
using devicetest::Options;
using devicetest::packed;
using devicetest::PeerProcess;
using devicetest::operator+;
using fixture::eventually;

#if !defined(_WIN32)
// Two linked pseudo-terminals: the device opens one, the test writes and reads the other, raw.
class PtyPair {
public:
    PtyPair() : socat({SOCAT_PATH, "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}) {
        fixture::eventually([&] { return names().size() == 2; });
        const std::vector<std::string> found = names();
        if (found.size() == 2) {
            device = found[0];
            peer = found[1];
        }
    }
    ~PtyPair() {
        if (peerEnd >= 0) {
            ::close(peerEnd);
        }
    }

    bool openPeer() {
        peerEnd = ::open(peer.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios mode{};
        if (peerEnd < 0 || tcgetattr(peerEnd, &mode) != 0) {
            return false;
        }
        cfmakeraw(&mode);
        return tcsetattr(peerEnd, TCSANOW, &mode) == 0;
    }
    bool send(const Bytes& bytes) const {
        return ::write(peerEnd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Reads from the peer's end until it holds `length` bytes (bounded).
    std::string receive(std::size_t length) const {
        std::string got;
        eventually([&] {
            char chunk[4096];
            const ssize_t n = ::read(peerEnd, chunk, sizeof chunk);
            if (n > 0) {
                got.append(chunk, static_cast<std::size_t>(n));
            }
            return got.size() >= length;
        });
        return got;
    }
    // Ends socat, which hangs up the device's end.
    void hangUp() { socat.kill(); }

    std::string device;
    std::string peer;

private:
    // socat's "N PTY is /dev/pts/5" lines.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        std::istringstream lines(socat.errors());
        std::string line;
        while (std::getline(lines, line)) {
            const std::string::size_type at = line.find("PTY is ");
            if (at != std::string::npos) {
                found.push_back(line.substr(at + 7));
            }
        }
        return found;
    }

    PeerProcess socat;
    int peerEnd = -1;
};

std::string sttyOf(const std::string& port) {
    PeerProcess stty({STTY_PATH, "-F", port, "-a"});
    EXPECT_EQ(stty.wait(), 0) << stty.errors();
    std::string shown = " " + stty.output();
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    return shown;
}
#endif

// One setting asked for: how stty -a shows it when the port applied it, and how the device's
// warning names it when the port did not (a pseudo-terminal always runs 8 bits, no parity).
struct Shown {
    std::string byStty;
    std::string inWarning;
};

struct PortCase {
    Options options;
    std::vector<Shown> settings;
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.options.at("Baud") << " baud"; }

class SerialSetup : public ::testing::TestWithParam<PortCase> {};

// Baud rate, character size, parity, stop bits and flow control reach the port, as stty reads
// them back from it; what the port does not take is told by a warning, never ignored.
TEST_P(SerialSetup, TheOptionsAreAppliedToThePortOrTheDeviceSaysWhichAreNot) {
    REQUIRE_PEERS();
#if !defined(_WIN32)
    PtyPair pair;
    ASSERT_FALSE(pair.device.empty());
    Options options = GetParam().options;
    options["Port"] = pair.device;
    DeviceHost host(SERIAL_DEVICE_PATH);
    host.init(options);
    host.open();
    const std::string shown = sttyOf(pair.device);
    std::string warning;
    for (const devicetest::Event& event : host.log.events()) {
        if (event.identifier == "tovan:serial:settingNotTaken") {
            warning = event.text;
        }
    }
    EXPECT_NE(shown.find("speed " + options.at("Baud") + " baud"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" -icanon"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" -echo "), std::string::npos) << shown;
    for (const Shown& setting : GetParam().settings) {
        EXPECT_TRUE(shown.find(setting.byStty) != std::string::npos ||
                    warning.find(setting.inWarning) != std::string::npos)
            << setting.byStty << " not in" << shown << "and " << setting.inWarning
            << " not in the warning '" << warning << "'";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SerialSetup,
    ::testing::Values(
        PortCase{{{"Baud", "115200"}, {"DataBits", "7"}, {"Parity", "even"}, {"StopBits", "2"}},
                 {{" cs7", "7 data bits"},
                  {" parenb -parodd", "even parity"},
                  {" cstopb", "2 stop bits"},
                  {" -crtscts", "flow control none"},
                  {" -ixon", "flow control none"}}},
        PortCase{
            {{"Baud", "9600"}, {"Parity", "odd"}, {"FlowControl", "xonxoff"}, {"Framing", "lines"}},
            {{" cs8", "8 data bits"},
             {" parenb parodd", "odd parity"},
             {" -cstopb", "1 stop bits"},
             {" ixon", "flow control xonxoff"},
             {" ixoff", "flow control xonxoff"}}},
        PortCase{{{"Baud", "57600"}, {"DataBits", "5"}, {"FlowControl", "rtscts"}},
                 {{" cs5", "5 data bits"},
                  {" -parenb", "none parity"},
                  {" crtscts", "flow control rtscts"}}}));

// Lines written on the peer's end arrive as samples; a malformed one is skipped and told.
TEST(SerialInput, LinesFromThePeerEndArrive) {
    REQUIRE_PEERS();
#if !defined(_WIN32)
    PtyPair pair;
    DeviceHost host(SERIAL_DEVICE_PATH);
    host.init({{"Port", pair.device}, {"Framing", "lines"}, {"Baud", "115200"}});
    host.open();
    ASSERT_TRUE(pair.openPeer());
    const std::string text = "1\n-2.5\nnoise\n3e2\r\n";
    ASSERT_TRUE(pair.send(Bytes(text.begin(), text.end())));
    EXPECT_EQ(host.readSamples(3), (std::vector<double>{1, -2.5, 300}));
    EXPECT_TRUE(host.log.awaitMessage("tovan:serial:malformedLine")) << host.log.dump();
#endif
}

// Lines in pieces that each end inside a line, a while apart: each buffer is timed when the
// bytes of its first sample arrived, never before they were written, so the times move on with
// the pieces.
TEST(SerialInput, BuffersAreTimedWhenTheBytesOfTheirFirstSampleArrived) {
    REQUIRE_PEERS();
#if !defined(_WIN32)
    PtyPair pair;
    DeviceHost host(SERIAL_DEVICE_PATH);
    host.init({{"Port", pair.device}, {"Framing", "lines"}, {"PollInterval", "0.05"}});
    host.open();
    ASSERT_TRUE(pair.openPeer());
    const std::vector<std::string> pieces{"10\n2", "1\n30\n4", "1\n50\n6", "1\n70\n"};
    std::vector<std::int64_t> written;
    for (const std::string& piece : pieces) {
        written.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        ASSERT_TRUE(pair.send(Bytes(piece.begin(), piece.end())));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const std::vector<devicetest::DescribedBuffer> buffers = host.readDescribed(7);
    ASSERT_EQ(buffers.size(), pieces.size()) << host.log.dump();
    std::vector<double> samples;
    for (std::size_t k = 0; k < buffers.size(); ++k) {
        SCOPED_TRACE(k);
        const std::int64_t time = buffers[k].description.firstSampleTime;
        EXPECT_GE(time, written[k == 0 ? 0 : k - 1]); // buffer k begins in piece k-1
        if (k > 0) {
            EXPECT_GE(time, buffers[k - 1].description.firstSampleTime);
        }
        samples.insert(samples.end(), buffers[k].samples.begin(), buffers[k].samples.end());
    }
    EXPECT_EQ(samples, (std::vector<double>{10, 21, 30, 41, 50, 61, 70}));
#endif
}

// Raw samples arrive unchanged; when the port hangs up in the middle of a sample, the whole
// ones have arrived, the rest is told, and the device is done.
TEST(SerialInput, RawSamplesThenAHangUpInsideASample) {
    REQUIRE_PEERS();
#if !defined(_WIN32)
    std::vector<double> values;
    for (int i = 0; i < 2000; ++i) {
        values.push_back(i * 13 - 9000);
    }
    PtyPair pair;
    DeviceHost host(SERIAL_DEVICE_PATH);
    host.init({{"Port", pair.device}, {"SampleFormat", "int16"}, {"Endian", "big"}});
    host.open();
    ASSERT_TRUE(pair.openPeer());
    ASSERT_TRUE(pair.send(packed(values, "int16", true) + Bytes{0x7f}));
    EXPECT_EQ(host.readSamples(values.size()), values);
    pair.hangUp();
    EXPECT_TRUE(host.inputDone()) << host.log.dump();
    // The events go out once the pump's call has let go of the device's lock.
    EXPECT_TRUE(host.log.awaitMessage("tovan:serial:done")) << host.log.dump();
    EXPECT_TRUE(host.log.saw("tovan:serial:partialSample")) << host.log.dump();
    EXPECT_TRUE(host.log.saw("tovan:serial:connectionLost"));
#endif
}

// What the client writes comes out of the peer's end, as lines.
TEST(SerialOutput, WhatTheClientWritesReachesThePeerEnd) {
    REQUIRE_PEERS();
#if !defined(_WIN32)
    PtyPair pair;
    DeviceHost host(SERIAL_DEVICE_PATH);
    host.init({{"Port", pair.device}, {"Framing", "lines"}, {"SampleFormat", "float64"}});
    host.open();
    ASSERT_TRUE(pair.openPeer());
    ASSERT_TRUE(host.writeSamples({1.5, -2, 0.1, 1e20}, 3));
    const std::string expected = "1.5\n-2\n0.1\n1e+20\n";
    EXPECT_EQ(pair.receive(expected.size()), expected);
#endif
}

// A port that does not exist, that is not a serial port, or that cannot take the baud rate is
// an error of open; a missing Port too.
TEST(SerialOptions, PortsThatCannotBeUsedAreRefused) {
    DeviceHost host(SERIAL_DEVICE_PATH);
    EXPECT_EQ(failureOf([&] { host.init({{"Parity", "mark"}}); }), "tovan:serial:badOptionValue");
    host.init({});
    EXPECT_EQ(failureOf([&] { host.open(); }), "tovan:serial:badOptionValue");
    // Software flow control would take the bytes 0x11 and 0x13 out of raw samples.
    host.init({{"Port", "/nonexistent/ttyS9"}, {"FlowControl", "xonxoff"}});
    EXPECT_EQ(failureOf([&] { host.open(); }), "tovan:serial:badOptionValue");
    host.init({{"FlowControl", "none"}});
#if defined(_WIN32)
    host.init({{"Port", "COM251"}});
#else
    host.init({{"Port", "/nonexistent/ttyS9"}});
#endif
    EXPECT_EQ(failureOf([&] { host.open(); }), "tovan:serial:couldNotOpenPort");
#if !defined(_WIN32)
    host.init({{"Port", "/dev/null"}});
    EXPECT_EQ(failureOf([&] { host.open(); }), "tovan:serial:couldNotConfigurePort");
    std::string whyNot;
    if (devicetest::peersAvailable(whyNot)) {
        PtyPair pair;
        host.init({{"Port", pair.device}, {"Baud", "12345"}});
        EXPECT_EQ(failureOf([&] { host.open(); }), "tovan:serial:couldNotConfigurePort");
    }
#endif
}

} // namespace
