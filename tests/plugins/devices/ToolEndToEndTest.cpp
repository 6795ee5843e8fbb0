// tovan-stream records what the TCP device reads from a Python peer on 127.0.0.1: the file holds
// the very samples that the peer sent, also when the host's name resolves first to an address
// where no one listens.
#include "DeviceTest.hpp"
#include "RecordingTestSupport.hpp"
#include "ToolProcess.hpp"

#include <tovanrecording/Recordings.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using devicetest::packed;
using devicetest::PeerProcess;
using devicetest::ScratchFolder;

struct WireCase {
    const char* format;
    std::vector<double> values; // exact in the format
};

void PrintTo(const WireCase& c, std::ostream* out) { *out << c.format; }

std::vector<double> ramp(std::size_t count, double first, double step) {
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(first + step * static_cast<double>(i));
    }
    return values;
}

// A WAV file where this build has libsndfile, else CSV.
std::string recordingName() {
    const std::vector<std::string> known = tovanrecording::recordingExtensions();
    return std::find(known.begin(), known.end(), ".wav") != known.end() ? "out.wav" : "out.csv";
}

class ToolRecordsTheTcpDevice : public ::testing::TestWithParam<WireCase> {};

TEST_P(ToolRecordsTheTcpDevice, TheSamplesThePeerSent) {
    REQUIRE_PEERS();
    const WireCase& c = GetParam();
    ScratchFolder scratch;
    const std::string data = scratch.write("sent.bin", packed(c.values, c.format, false));
    // Input only: a peer that closes with the tool's output unread in its socket resets the
    // connection, and a reset discards what the device had not read yet.
    PeerProcess peer(PeerProcess::python("tcp_peer.py", {"listen", "sendfile:" + data, "close"}));
    const std::string port = peer.awaitLine("port ");
    ASSERT_FALSE(port.empty()) << peer.errors();
    recordingtest::TempFolder folder;
    const std::string path = folder.path(recordingName());

    const tooltest::ToolResult result = tooltest::ToolProcess::run(
        {"-q", "--device", "tcp", "--option", "Host=127.0.0.1", "--option", "Port=" + port,
         "--option", "Framing=raw", "--option", std::string("SampleFormat=") + c.format, "--record",
         path, "--direction", "in", "--duration",
         "60"}); // the bound only keeps a fault from hanging
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_EQ(peer.wait(), 0) << peer.errors();

    const std::unique_ptr<tovanrecording::RecordingReader> reader =
        tovanrecording::openRecording(path);
    EXPECT_EQ(recordingtest::readAll(*reader, 1000), c.values);
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolRecordsTheTcpDevice,
                         ::testing::Values(WireCase{"int16", ramp(5000, -32768.0, 13.0)},
                                           WireCase{"float32", ramp(5000, -600.0, 0.25)}),
                         [](const ::testing::TestParamInfo<WireCase>& info) {
                             return std::string(info.param.format);
                         });

// The host's name resolves to ::1 first, where no one listens, then to 127.0.0.1, where the
// peer does (nss_wrapper gives the tool that name from a hosts file of the test's): the TCP
// device tries the next address when the first refuses, and the tool records what the peer sent.
TEST(ToolConnectsByName, ToTheNextAddressWhenTheFirstRefuses) {
    REQUIRE_PEERS();
    if (std::string(NSS_WRAPPER_PATH).empty() || std::string(ENV_PATH).empty()) {
        GTEST_SKIP() << "skipped: nss_wrapper is not installed";
    }
    const std::vector<double> values = ramp(3000, -600.0, 0.25);
    ScratchFolder scratch;
    const std::string data = scratch.write("sent.bin", packed(values, "float32", false));
    const std::string hosts =
        scratch.write("hosts", std::string("::1 dualhost\n127.0.0.1 dualhost\n"));
    PeerProcess peer(PeerProcess::python("tcp_peer.py", {"listen", "sendfile:" + data, "close"}));
    const std::string port = peer.awaitLine("port ");
    ASSERT_FALSE(port.empty()) << peer.errors();
    recordingtest::TempFolder folder;
    const std::string path = folder.path(recordingName());
    // ThreadSanitizer does not follow nss_wrapper's own locking, up to its unlock at exit: its
    // calls and that unlock go unwatched in the tool that it is preloaded into.
    const std::string suppressions = scratch.write(
        "tsan.supp", std::string("called_from_lib:libnss_wrapper.so\nmutex:libnss_wrapper.so\n"
                                 "mutex:_dl_call_fini\n"));
    const char* const sanitizing = std::getenv("TSAN_OPTIONS");
    const std::string tsanOptions =
        "TSAN_OPTIONS=" + std::string(sanitizing != nullptr ? sanitizing : "") +
        ":suppressions=" + suppressions;

    PeerProcess tool({ENV_PATH,
                      std::string("LD_PRELOAD=") + NSS_WRAPPER_PATH,
                      "NSS_WRAPPER_HOSTS=" + hosts,
                      tsanOptions,
                      TOVAN_STREAM_PATH,
                      "-q",
                      "--device",
                      "tcp",
                      "--option",
                      "Host=dualhost",
                      "--option",
                      "Port=" + port,
                      "--option",
                      "SampleFormat=float32",
                      "--record",
                      path,
                      "--direction",
                      "in",
                      "--duration",
                      "60"}); // the bound only keeps a fault from hanging
    ASSERT_EQ(tool.wait(), 0) << tool.errors() << tool.output();
    EXPECT_EQ(peer.wait(), 0) << peer.errors();
    const std::unique_ptr<tovanrecording::RecordingReader> reader =
        tovanrecording::openRecording(path);
    EXPECT_EQ(recordingtest::readAll(*reader, 1000), values);
}

} // namespace
