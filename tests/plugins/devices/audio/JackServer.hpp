#pragma once

#include <string>
#include <vector>

namespace audiotest {

// A JACK server of the test's own: jackd with its dummy driver at 48000 Hz and 256-frame periods,
// under a name no running server has, started without real-time scheduling or the device
// reservation (neither exists in a container run as root). The process's JACK clients (PortAudio
// among them) find it through JACK_DEFAULT_SERVER, which start() sets. Every wait is bounded; the
// destructor kills a server still running and waits for it.
class JackServer {
public:
    JackServer();
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Whether the server runs and answers; otherwise why not, for the skip message.
    bool start(std::string& whyNot);
    // As start, under a name of this process's alone: for a test whose clients may never leave
    // (a server that goes away under them leaves their semaphores behind, and a later server of
    // the same name would refuse a client of the same name).
    bool startAlone(std::string& whyNot);
    const std::string& name() const { return serverName; }

    // The ports of the server whose names contain part (jack_lsp).
    std::vector<std::string> ports(const std::string& part) const;
    // Waits (bounded) until ports named with part exist, then connects from to to (jack_connect).
    bool connect(const std::string& from, const std::string& to) const;
    // Every port with what it is connected to (jack_lsp -c), for a failure's message.
    std::string connections() const;
    bool awaitPorts(const std::string& part, std::size_t count) const;

    void pause();  // SIGSTOP
    void resume(); // SIGCONT
    // Ends it as a user does (SIGTERM, then SIGKILL if it does not end in time), and waits for it.
    void stop();

private:
    static bool toolsInstalled(std::string& whyNot);
    bool holdName(int slot);
    void releaseName();
    bool startAs(const std::string& name, std::string& whyNot);
    int run(const std::vector<std::string>& arguments, std::string* output) const;

    std::string serverName;
    std::string folder;
    int pid = -1;
    int nameLock = -1;
};

} // namespace audiotest
