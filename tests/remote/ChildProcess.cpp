/*
 * Runs programs as child processes for the tests and reads their output back from files. Each
 * process writes its two output streams into its own numbered folder, so tests can poll the text
 * while the program runs and no full pipe can block it. Signalling, waiting and reaping share the
 * pid, the ended flag and the wait status, and the process is reaped in a single place,
 * hasEnded(). The server wrapper builds on this: its constructor blocks until the server has
 * printed its endpoint.
 */
#include "ChildProcess.hpp"

#include "Eventually.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace remotetest {

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovan-remote-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern must be writable and holds the real
    // name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no scratch folder");
    }
    folder = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(folder, ignored);
}

namespace {
ScratchFolder& processFolder() {
    // Made at first use and shared by all children, so a child's files outlive its object and go
    // when the test program exits.
    static ScratchFolder folder;
    return folder;
}
int nextProcess = 0;
} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    folder = processFolder().path() + "/process-" + std::to_string(++nextProcess);
    std::filesystem::create_directories(folder);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string outPath = folder + "/out";
    const std::string errPath = folder + "/err";
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The pointers refer to the caller's strings, which outlive the spawn call below.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Searches PATH, so a prefix program can be given by its bare name. The error is returned, not
    // left in errno.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // Without a process, signal() refuses and the destructor has nothing to kill or wait for.
        pid = -1;
        ended = true;
        ADD_FAILURE() << "could not start " << arguments.front();
    }
}

ChildProcess::~ChildProcess() {
    if (!hasEnded()) {
        signal(SIGKILL);
        int code = 0;
        waitForEnd(30.0, code);
    }
}

std::string ChildProcess::readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string ChildProcess::out() const { return readFile(folder + "/out"); }
std::string ChildProcess::err() const { return readFile(folder + "/err"); }

bool ChildProcess::waitForOutput(const std::string& text, double seconds) const {
    return fixture::eventually([&] { return out().find(text) != std::string::npos; }, seconds);
}

bool ChildProcess::waitForError(const std::string& text, double seconds) const {
    return fixture::eventually([&] { return err().find(text) != std::string::npos; }, seconds);
}

// kill treats 0 and negative numbers as groups of processes, so only a real pid may get through.
bool ChildProcess::signal(int number) const { return pid > 0 && ::kill(pid, number) == 0; }

bool ChildProcess::hasEnded() {
    // WNOHANG returns 0 while the child still runs. Once it is reaped, ended stops a second
    // waitpid on the same pid.
    if (!ended && pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
    }
    return ended;
}

bool ChildProcess::waitForEnd(double seconds, int& exitCode) {
    if (!fixture::eventually([this] { return hasEnded(); }, seconds)) {
        return false;
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

std::vector<std::string> ServerProcess::commandLine(std::vector<std::string> arguments,
                                                    const std::vector<std::string>& prefix) {
    bool binds = false;
    for (const std::string& argument : arguments) {
        binds = binds || argument == "--bind";
    }
    if (!binds) {
        arguments.push_back("--bind");
        arguments.push_back("tcp://127.0.0.1:*");
    }
    std::vector<std::string> line = prefix;
    line.push_back(TOVAN_SERVE_PATH);
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

ServerProcess::ServerProcess(std::vector<std::string> arguments,
                             const std::vector<std::string>& prefix)
    : child(commandLine(std::move(arguments), prefix)) {
    const std::string marker = "listening on ";
    const auto lineIsOut = [&] {
        const std::string out = child.out();
        // The file may be read while the line is half written, so the endpoint counts only once
        // its newline is there.
        const std::size_t at = out.find(marker);
        return at != std::string::npos && out.find('\n', at) != std::string::npos;
    };
    if (!fixture::eventually(lineIsOut, 30.0)) {
        ADD_FAILURE() << "tovan-serve did not start: " << child.err();
        return;
    }
    const std::string out = child.out();
    const std::size_t at = out.find(marker) + marker.size();
    bound = out.substr(at, out.find('\n', at) - at);
}

} // namespace remotetest
