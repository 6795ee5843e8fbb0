// The remote guide's example (docs/remote.md) of a device on another machine, run as it is
// written there but for the server's address (a port of the system's choice on 127.0.0.1) and the
// folder of its files: one scratch folder stands for both machines, holding the server's keys and
// the client's.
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

// The words of each line of the guide's section that starts with program, in order.
std::vector<std::vector<std::string>> commandsOf(const std::string& section,
                                                 const std::string& program) {
    std::vector<std::vector<std::string>> commands;
    for (std::size_t at = section.find("\n" + program + " "); at != std::string::npos;
         at = section.find("\n" + program + " ", at + 1)) {
        std::istringstream line(section.substr(at + 1, section.find('\n', at + 1) - at - 1));
        std::vector<std::string> words;
        for (std::string word; line >> word;) {
            words.push_back(word);
        }
        commands.push_back(words);
    }
    return commands;
}

// Each word that names a file of the example, named in folder instead.
void placeIn(std::vector<std::string>& words, const std::string& folder) {
    for (std::size_t at = 0; at < words.size(); ++at) {
        const std::string& word = words[at];
        if (word == "--curve-keys" || word == "--make-key") {
            words[at + 1] = folder + "/" + words[at + 1];
        } else if (word.rfind("ServerKey=", 0) == 0 || word.rfind("ClientKey=", 0) == 0) {
            const std::size_t equals = word.find('=');
            words[at] = word.substr(0, equals + 1) + folder + "/" + word.substr(equals + 1);
        } else if (word == "out.wav") {
            words[at] = folder + "/out.wav";
        }
    }
}

// Runs one of the example's commands that ends by itself (a key made); true when it succeeded.
bool runToEnd(std::vector<std::string> words) {
    words.front() = TOVAN_SERVE_PATH;
    ChildProcess step(words);
    int code = -1;
    return step.waitForEnd(60.0, code) && code == 0;
}

// The client records "until Ctrl-C": it is still recording after more than the tool's default
// two seconds of the server's signal (1000 samples a second), and Ctrl-C ends it with the
// summary and a recording of everything it read.
TEST(RemoteReadme, ClientRecordsUntilCtrlC) {
    const std::string text = readme();
    const std::size_t start = text.find("# Devices on other machines");
    ASSERT_NE(start, std::string::npos);
    const std::string section = text.substr(start, text.find("\n## ", start + 1) - start);
    ASSERT_NE(section.find("\nmkdir -p keys/clients\n"), std::string::npos);
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() + "/keys/clients");

    // The server's commands: its key pair, then the server itself.
    std::vector<std::string> serve;
    for (std::vector<std::string> command : commandsOf(section, "tovan-serve")) {
        placeIn(command, folder.path());
        if (command.size() > 1 && command[1] == "--make-key") {
            ASSERT_TRUE(runToEnd(command)) << "the guide's key could not be made";
        } else if (serve.empty()) { // the section's later examples show other options
            serve = command;
        }
    }
    ASSERT_FALSE(serve.empty());
    // The client's pair, as the text says, and the public keys where each side looks for them.
    ASSERT_NE(section.find("`tovan-serve --make-key me`"), std::string::npos);
    ASSERT_TRUE(runToEnd({"tovan-serve", "--make-key", folder.path() + "/me"}));
    std::filesystem::copy_file(folder.path() + "/me.pub", folder.path() + "/keys/clients/me.pub");
    std::filesystem::copy_file(folder.path() + "/keys/server.pub", folder.path() + "/server.pub");

    serve.erase(serve.begin());
    for (std::size_t at = 0; at + 1 < serve.size(); ++at) {
        if (serve[at] == "--bind") {
            serve[at + 1] = "tcp://127.0.0.1:*";
        }
    }
    ServerProcess server(serve);
    ASSERT_FALSE(server.endpoint().empty());

    const std::vector<std::vector<std::string>> clients = commandsOf(section, "tovan-stream");
    ASSERT_FALSE(clients.empty());
    std::vector<std::string> client = clients.front();
    placeIn(client, folder.path());
    const std::string recording = folder.path() + "/out.wav";
    client.front() = TOVAN_STREAM_PATH;
    for (std::string& word : client) {
        if (word == "Url=tcp://HOST:5555") {
            word = "Url=" + server.endpoint();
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
