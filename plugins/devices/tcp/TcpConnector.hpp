#pragma once

#include "net/Socket.hpp"
#include "stream/LinkMaker.hpp"

#include <chrono>
#include <string>

namespace tovansamples {

// Makes the TCP device's links without waiting: in connect mode each attempt is a non-blocking
// connection to the peer that fails after the timeout; in listen mode it accepts the next peer
// on a socket that listens from construction until stop(). Guarded by the session's lock.
class TcpConnector final : public stream::LinkMaker {
public:
    enum class Mode { CONNECT, LISTEN };

    // Throws bravok::BkException "tovan:tcp:unknownHost" when host does not resolve and
    // "tovan:tcp:couldNotListen" when the listening socket cannot be made.
    TcpConnector(Mode mode, const std::string& host, unsigned int port, double timeoutSeconds);

    Attempt poll() override;
    void retry() override;
    void stop() override;
    std::string target() const override;
    // The port listened on (the one the system chose for port 0); 0 in connect mode.
    unsigned int listeningPort() const;

private:
    using Clock = std::chrono::steady_clock;

    void startConnecting();
    Attempt pollConnecting();
    Attempt pollListening();

    Mode mode;
    net::Address address;
    Clock::duration timeout;
    net::Socket socket; // the connection being made, or the listening socket
    Clock::time_point startedAt;
    std::string startFailure; // a connect() that failed at once, told by the next poll
};

} // namespace tovansamples
