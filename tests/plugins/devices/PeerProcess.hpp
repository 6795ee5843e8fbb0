#pragma once

#include <string>
#include <vector>

namespace devicetest {

// Whether the peers that the device tests run against are here: socat and python3 on a POSIX
// system. The reason is for the test's skip message.
bool peersAvailable(std::string& reason);

// A peer (socat, a Python script) run as a child process by a test, its standard output and
// error kept in files of a folder of its own. Every wait is bounded; the destructor kills a peer
// that is still running and waits for it, so no test leaves one behind.
class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Python peers from tests/plugins/devices/peers/, run by python3 with arguments.
    static std::vector<std::string> python(const std::string& script,
                                           std::vector<std::string> arguments);

    std::string output() const;
    std::string errors() const;
    // Waits until a line of standard output (or error, when fromErrors) starts with prefix;
    // the rest of that line, or "" when none came in time.
    std::string awaitLine(const std::string& prefix, bool fromErrors = false) const;
    // Waits until the peer ends by itself; its exit status, or -1 when it did not end in time
    // (it is then killed) or ended by a signal.
    int wait();
    void kill();
    // A file in the peer's folder, for data it reads or writes.
    std::string file(const std::string& name) const;

private:
    std::string folder;
    int pid = -1;
    int status = -1;
};

} // namespace devicetest
