#include "ToolProcess.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tooltest {

namespace {

std::string makeTempFile(const char* stem) {
    std::string pattern = ::testing::TempDir() + "tovan-stream-" + stem + "-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int descriptor = mkstemp(path.data());
    if (descriptor < 0) {
        ADD_FAILURE() << "cannot make a temporary file from " << pattern;
        return "/dev/null";
    }
    close(descriptor);
    return path.data();
}

} // namespace

ToolProcess::ToolProcess(const std::vector<std::string>& arguments) :
    outPath(makeTempFile("out")), errPath(makeTempFile("err")) {
    std::vector<std::string> all{TOVAN_STREAM_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    const int failure = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": error " << failure;
        pid = -1;
    }
}

ToolProcess::~ToolProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        wait();
    }
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
}

ToolResult ToolProcess::run(const std::vector<std::string>& arguments) {
    ToolProcess process(arguments);
    return process.wait();
}

void ToolProcess::interrupt() const {
    if (pid > 0) {
        kill(pid, SIGINT);
    }
}

std::string ToolProcess::errorSoFar() const { return readFile(errPath); }

ToolResult ToolProcess::wait() {
    ToolResult result;
    if (pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

std::string ToolProcess::readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace tooltest
