#pragma once

#include "net/Socket.hpp"
#include "stream/LinkMaker.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace tovansamples {

// Makes the TCP device's links without waiting: in connect mode each attempt is a non-blocking
// connection to each address of the host in turn (as the system orders them), each given the
// timeout, that fails once every address has failed; in listen mode it accepts the next peer on
// a socket that listens (on the host's first address) from construction until stop(), and turns
// away the peers that connect while one is linked. Guarded by the session's lock.
class TcpConnector final : public stream::LinkMaker {
public:
    enum class Mode { CONNECT, LISTEN };

    // Throws bravok::BkException "tovan:tcp:unknownHost" when host does not resolve and
    // "tovan:tcp:couldNotListen" when the listening socket cannot be made.
    TcpConnector(Mode mode, const std::string& host, unsigned int port, double timeoutSeconds);

    Attempt poll() override;
    void retry() override;
    void stop() override;
    std::vector<std::string> turnAway() override;
    std::string target() const override;
    // The port listened on (the one the system chose for port 0); 0 in connect mode.
    unsigned int listeningPort() const;

private:
    using Clock = std::chrono::steady_clock;

    void startConnecting();
    // Starts on the next address not yet tried in this attempt; false when none is left.
    bool connectToNext();
    void noteFailure(const std::string& reason);
    Attempt pollConnecting();
    Attempt pollListening();

    Mode mode;
    std::vector<net::Address> addresses; // at least one; listening uses the first
    std::string shown;                   // the host and port, for messages
    Clock::duration timeout;
    net::Socket socket;    // the connection being made, or the listening socket
    std::size_t tried = 0; // addresses of this attempt started so far
    Clock::time_point startedAt;
    std::string failures; // why each address of this attempt failed, told when all have
};

} // namespace tovansamples
