// Every command of the tool's guide (docs/tool.md), run as it is written there, one block of
// commands after the other in a folder of its own (the blocks' commands build on each other:
// a recording made, then replayed), where the guide's own device module my_device.so is a copy
// of the skeleton device.
#include "RecordingTestSupport.hpp"
#include "ToolProcess.hpp"

#include <tovanrecording/Recordings.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tooltest::ToolOptions;
using tooltest::ToolProcess;
using tooltest::ToolResult;

std::string toolSection() {
    std::ifstream file(TOOL_GUIDE_PATH, std::ios::binary);
    std::ostringstream readme;
    readme << file.rdbuf();
    const std::string text = readme.str();
    const std::size_t start = text.find("## The command-line tool");
    return start == std::string::npos ? ""
                                      : text.substr(start, text.find("\n## ", start + 1) - start);
}

// The commands of each ```sh block, continuation lines joined and comments dropped.
std::vector<std::vector<std::string>> commandBlocks(const std::string& section) {
    std::vector<std::vector<std::string>> blocks;
    for (std::size_t at = section.find("```sh\n"); at != std::string::npos;
         at = section.find("```sh\n", at)) {
        const std::size_t end = section.find("\n```", at + 6);
        std::istringstream lines(section.substr(at + 6, end - at - 6));
        std::vector<std::string> commands;
        std::string command;
        for (std::string line; std::getline(lines, line);) {
            const std::size_t comment = line.find(" #");
            line = line.substr(0, comment);
            const bool continues = !line.empty() && line.back() == '\\';
            command += continues ? line.substr(0, line.size() - 1) : line;
            if (!continues) {
                commands.push_back(command);
                command.clear();
            }
        }
        blocks.push_back(commands);
        at = end;
    }
    return blocks;
}

std::vector<std::string> wordsOf(const std::string& command) {
    std::istringstream stream(command);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// Whether this build reads and writes every recording the command names.
bool buildWrites(const std::string& command) {
    const std::vector<std::string> known = tovanrecording::recordingExtensions();
    for (const std::string extension : {".wav", ".flac"}) {
        if (command.find(extension) != std::string::npos &&
            std::find(known.begin(), known.end(), extension) == known.end()) {
            return false;
        }
    }
    return true;
}

constexpr std::size_t BLOCKS = 3;

class ToolReadme : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ToolReadme, CommandsRunAsWritten) {
    const std::vector<std::vector<std::string>> blocks = commandBlocks(toolSection());
    // Each block is one case below: a block added to the guide is added there too.
    ASSERT_EQ(blocks.size(), BLOCKS);
    const recordingtest::TempFolder scratch;
    const std::filesystem::path folder = scratch.path("");
    std::filesystem::copy_file(SKELETON_DEVICE_PATH, folder / "my_device.so");
    ToolOptions inFolder;
    inFolder.workingFolder = folder.string();
    for (const std::string& command : blocks[GetParam()]) {
        SCOPED_TRACE(command);
        std::vector<std::string> words = wordsOf(command);
        ASSERT_FALSE(words.empty());
        ASSERT_EQ(words.front(), "tovan-stream");
        if (!buildWrites(command)) {
            continue; // WAV and FLAC where the build has no libsndfile
        }
        if (command.find('|') == std::string::npos) {
            words.erase(words.begin());
            const ToolResult result = ToolProcess::run(words, inFolder);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            continue;
        }
#if defined(_WIN32)
        GTEST_SKIP() << "a pipeline needs a POSIX shell";
#else
        // A pipeline, through the shell, with the tool found on the PATH.
        const std::string tool = TOVAN_STREAM_PATH;
        const std::string output = (folder / "pipeline.out").string();
        const std::string line = "cd '" + folder.string() + "' && PATH='" +
                                 tool.substr(0, tool.rfind('/')) + "':\"$PATH\" && " + command +
                                 " > '" + output + "'";
        ASSERT_EQ(std::system(line.c_str()), 0);
        std::ifstream file(output);
        std::vector<std::string> rows;
        for (std::string row; std::getline(file, row);) {
            rows.push_back(row);
        }
        ASSERT_EQ(rows.size(), 3u);
        double previous = -1.0;
        for (const std::string& row : rows) {
            EXPECT_TRUE(std::regex_match(row, std::regex("[0-9.]+,-?[0-9.e-]+"))) << row;
            const double time = std::stod(row);
            EXPECT_NEAR(time - previous, previous < 0.0 ? time + 1.0 : 0.001, 1e-9) << row;
            previous = time;
        }
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, ToolReadme, ::testing::Range(std::size_t{0}, BLOCKS),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "Block" + std::to_string(info.param);
                         });

} // namespace
