#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace remotetest {

// A program run as a child process for a test, its standard output and error going to files of
// a folder of its own, which the test reads while it runs. Killed and waited for on destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    std::string out() const;
    std::string err() const;
    // Whether the standard output holds text within seconds.
    bool waitForOutput(const std::string& text, double seconds) const;
    bool waitForError(const std::string& text, double seconds) const;
    bool signal(int number) const;
    pid_t id() const { return pid; }
    // Waits at most seconds for the end; false when it has not ended. exitCode is -1 after a
    // signal.
    bool waitForEnd(double seconds, int& exitCode);
    bool hasEnded();

private:
    static std::string readFile(const std::string& path);

    std::string folder;
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
};

// tovan-serve with the arguments, its endpoint read from its standard output: a server
// bound to a port of the system's choice.
class ServerProcess {
public:
    // Adds --bind tcp://127.0.0.1:* unless the arguments bind themselves. prefix: programs the
    // server runs under (e.g. ip netns exec NAME).
    explicit ServerProcess(std::vector<std::string> arguments,
                           const std::vector<std::string>& prefix = {});
    const std::string& endpoint() const { return bound; }
    ChildProcess& process() { return child; }

private:
    static std::vector<std::string> commandLine(std::vector<std::string> arguments,
                                                const std::vector<std::string>& prefix);
    ChildProcess child;
    std::string bound;
};

// A folder of its own for a test's files, removed with it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

} // namespace remotetest
