/*
 * Runs a helper program as a child process for a test and reads back what it printed. The
 * constructor makes a temporary folder and spawns the child with its standard output and error
 * going to files there, which the readers load afresh on each call, whether or not the child still
 * runs. The pid ties the methods together: it is non-negative only while a started child has not
 * been reaped. On Windows, constructing a peer records a test failure instead.
 */
#include "PeerProcess.hpp"

#include "Eventually.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace devicetest {

namespace {

std::string readWhole(const std::string& path) {
    // A file that cannot be opened gives empty text, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

bool peersAvailable(std::string& reason) {
#if defined(_WIN32)
    reason = "the device tests' peers (socat, pseudo-terminals, python3) need a POSIX system";
    return false;
#else
    if (std::string(SOCAT_PATH).empty() || std::string(PYTHON_PATH).empty()) {
        reason = "socat or python3 is not installed";
        return false;
    }
    return true;
#endif
}

std::vector<std::string> PeerProcess::python(const std::string& script,
                                             std::vector<std::string> arguments) {
    // The interpreter goes first because the constructor runs element 0 as the program.
    arguments.insert(arguments.begin(), {PYTHON_PATH, std::string(PEER_FOLDER) + "/" + script});
    return arguments;
}

std::string PeerProcess::file(const std::string& name) const { return folder + "/" + name; }

std::string PeerProcess::output() const { return readWhole(file("out.txt")); }

std::string PeerProcess::errors() const { return readWhole(file("err.txt")); }

std::string PeerProcess::awaitLine(const std::string& prefix, bool fromErrors) const {
    std::string rest;
    fixture::eventually([&] {
        std::istringstream lines(fromErrors ? errors() : output());
        std::string line;
        while (std::getline(lines, line)) {
            const std::string::size_type at = line.find(prefix);
            // In standard error the prefix may stand anywhere in the line; in standard output it
            // must begin it, so "port " turns "port 4711" into "4711".
            if (at != std::string::npos && (at == 0 || fromErrors)) {
                rest = line.substr(at + prefix.size());
                return true;
            }
        }
        return false;
    });
    return rest;
}

#if defined(_WIN32)

PeerProcess::PeerProcess(const std::vector<std::string>&) {
    ADD_FAILURE() << "the device tests' peers run on POSIX systems only";
}
PeerProcess::~PeerProcess() = default;
int PeerProcess::wait() { return -1; }
void PeerProcess::kill() {}

#else

PeerProcess::PeerProcess(const std::vector<std::string>& arguments) {
    std::string pattern = (std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp");
    pattern += "/tovan-peer.XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "no folder for the peer";
        return;
    }
    folder = name.data();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, file("out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, file("err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn does not search PATH and returns the error number itself.
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        ADD_FAILURE() << "could not start " << arguments[0];
        return;
    }
    pid = child;
}

PeerProcess::~PeerProcess() {
    // The child must be gone before its folder is removed, or it could still be writing there.
    kill();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

int PeerProcess::wait() {
    if (pid < 0) {
        return status;
    }
    int raw = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, and its pid once it has been reaped.
    const bool ended = fixture::eventually([&] { return waitpid(pid, &raw, WNOHANG) == pid; });
    if (!ended) {
        kill();
        return -1;
    }
    // A reaped pid may be reused by the system, so a later kill must not signal it.
    pid = -1;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return status;
}

void PeerProcess::kill() {
    if (pid < 0) {
        return;
    }
    ::kill(pid, SIGKILL);
    int raw = 0;
    // Reaps the child so that no zombie stays; SIGKILL cannot be caught.
    waitpid(pid, &raw, 0);
    pid = -1;
    status = -1;
}

#endif

} // namespace devicetest
