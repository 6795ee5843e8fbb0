// The remote guide's example (docs/remote.md) of a device on another machine, run as it is
// written there but for the server's address (a port of the system's choice on 127.0.0.1) and
// the recording's folder.
#include "ChildProcess.hpp"
#include "Eventually.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace remotetest {
namespace {

std::string readme() {
    std::ifstream file(REMOTE_GUIDE_PATH, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The words of the first line of the guide's section that starts with program.
std::vector<std::string> commandOf(const std::string& section, const std::string& program) {
    const std::size_t at = section.find("\n" + program + " ");
    if (at == std::string::npos) {
        return {};
    }
    std::istringstream line(section.substr(at + 1, section.find('\n', at + 1) - at - 1));
    std::vector<std::string> words;
    for (std::string word; line >> word;) {
        words.push_back(word);
    }
    return words;
}

// The client records "until Ctrl-C": it is still recording after more than the tool's default
// two seconds of the server's signal (1000 samples a second), and Ctrl-C ends it with the
// summary and a recording of everything it read.
TEST(RemoteReadme, ClientRecordsUntilCtrlC) {
    const std::string text = readme();
    const std::size_t start = text.find("# Devices on other machines");
    ASSERT_NE(start, std::string::npos);
    const std::string section = text.substr(start, text.find("\n## ", start + 1) - start);
    std::vector<std::string> serve = commandOf(section, "tovan-serve");
    std::vector<std::string> client = commandOf(section, "tovan-stream");
    ASSERT_FALSE(serve.empty());
    ASSERT_FALSE(client.empty());

    serve.erase(serve.begin());
    for (std::size_t at = 0; at + 1 < serve.size(); ++at) {
        if (serve[at] == "--bind") {
            serve[at + 1] = "tcp://127.0.0.1:*";
        }
    }
    ServerProcess server(serve);
    ASSERT_FALSE(server.endpoint().empty());

    ScratchFolder folder;
    const std::string recording = folder.path() + "/out.wav";
    client.front() = TOVAN_STREAM_PATH;
    for (std::string& word : client) {
        if (word == "Url=tcp://HOST:5555") {
            word = "Url=" + server.endpoint();
        } else if (word == "out.wav") {
            word = recording;
        }
    }
    ChildProcess tool(client);
    // 2500 float64 samples after the WAV header: more than two seconds of the signal.
    const auto pastTwoSeconds = [&] {
        std::error_code error;
        return std::filesystem::file_size(recording, error) > 44 + 8 * 2500 && !error;
    };
    const bool recorded =
        fixture::eventually([&] { return pastTwoSeconds() || tool.hasEnded(); }, 60.0);
    ASSERT_TRUE(recorded) << tool.err();
    ASSERT_FALSE(tool.hasEnded()) << "the client stopped by itself:\n" << tool.out() << tool.err();
    ASSERT_TRUE(tool.signal(SIGINT));
    int code = -1;
    ASSERT_TRUE(tool.waitForEnd(60.0, code)) << tool.err();
    EXPECT_EQ(code, 0) << tool.err();
    EXPECT_NE(tool.out().find("(interrupted by Ctrl-C)"), std::string::npos) << tool.out();
    EXPECT_NE(tool.out().find("  record    "), std::string::npos) << tool.out();
}

} // namespace
} // namespace remotetest
