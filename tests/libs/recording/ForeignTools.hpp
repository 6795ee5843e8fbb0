#pragma once

// Programs we did not write (sox, flac), run by the recording tests to make and check files.
// Each path is empty where the program was not found when the tests were configured.
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;
#endif

namespace recordingtest {

// Skips the test where the program is not here (or the system is not POSIX).
#define SKIP_WITHOUT_PROGRAM(path)                                                                 \
    if (!recordingtest::ForeignTool::available(path)) {                                            \
        GTEST_SKIP() << "skipped: " #path " is not installed";                                     \
    }

class ForeignTool {
public:
    static bool available(const std::string& path) {
#if defined(_WIN32)
        (void)path;
        return false;
#else
        return !path.empty();
#endif
    }

    // Runs arguments (the program's path first) with standard input from inPath and standard
    // output to outPath ("" for /dev/null each), standard error to /dev/null. Its exit status;
    // -1 when it could not start, ended by a signal or ran past the deadline (it is then killed).
    static int run(const std::vector<std::string>& arguments, const std::string& inPath = "",
                   const std::string& outPath = "") {
#if defined(_WIN32)
        (void)arguments;
        (void)inPath;
        (void)outPath;
        return -1;
#else
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inPath.empty() ? "/dev/null" : inPath.c_str(),
                                         O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1,
                                         outPath.empty() ? "/dev/null" : outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0) {
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }
};

} // namespace recordingtest
