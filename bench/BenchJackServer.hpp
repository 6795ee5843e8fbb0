/*
 * Starts a jackd child process under its own name, waits until it answers, and ends and reaps it
 * on destruction. The constructor sets the environment first, then spawns the server and probes it
 * with answers() until that succeeds or time runs out. Both answers() and connect() go through
 * run(), which turns a helper command's end into an exit code. isRunning() gives the constructor's
 * finding and is not refreshed, so it is to be asked before connecting.
 */
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tovanbench {

// A JACK server for the audio benchmark: jackd with its dummy driver at 48000 Hz and 256-frame
// periods, under a name of this process's, without real-time scheduling or the device
// reservation (as on a build machine run as root). The process's clients find it through
// JACK_DEFAULT_SERVER. Ends it (SIGTERM, then SIGKILL) in the destructor.
class BenchJackServer {
public:
    BenchJackServer() : serverName("tovan-bench-" + std::to_string(getpid())) {
        // Set before the spawn because the child is handed environ as it stands then.
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
        pid = spawn({JACKD_PATH, "-n", serverName, "--no-realtime", "-d", "dummy", "-r", "48000",
                     "-p", "256"});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A failed spawn leaves pid at -1 and skips the wait. One probe may itself last 10 seconds
        // in run(), so the wait can pass the 20 second mark.
        while (pid > 0 && !answers() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Asked once more, since the loop also ends on its deadline.
        running = pid > 0 && answers();
    }
    ~BenchJackServer() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            int status = 0;
            // With WNOHANG the call gives 0 while the server still runs, and its pid once it has
            // been reaped.
            while (waitpid(pid, &status, WNOHANG) != pid) {
                if (std::chrono::steady_clock::now() > until) {
                    ::kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    BenchJackServer(const BenchJackServer&) = delete;
    BenchJackServer& operator=(const BenchJackServer&) = delete;

    bool isRunning() const { return running; }
    // jack_connect, bounded.
    bool connect(const std::string& from, const std::string& to) const {
        return run({JACK_CONNECT_PATH, "-s", serverName, from, to}) == 0;
    }

private:
    bool answers() const { return run({JACK_LSP_PATH, "-s", serverName}) == 0; }

    static pid_t spawn(const std::vector<std::string>& arguments) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            // The pointers lead into arguments, which outlives the posix_spawn call.
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        pid_t child = -1;
        const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return failed == 0 ? child : -1;
    }

    static int run(const std::vector<std::string>& arguments) {
        const pid_t child = spawn(arguments);
        if (child < 0) {
            return -1;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(child, &status, WNOHANG) != child) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A command ended by a signal has no exit code and gives -1, so a test against 0 fails.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string serverName;
    pid_t pid = -1;
    bool running = false;
};

} // namespace tovanbench
