#include "TcpConnector.hpp"

#include <bravok/BkException.hpp>

#include <memory>
#include <utility>

namespace tovansamples {

namespace {

// A connected TCP socket as the session's byte link.
class TcpLink final : public stream::ByteLink {
public:
    TcpLink(net::Socket socket, std::string peer)
        : socket(std::move(socket)), peer(std::move(peer)) {}

    stream::IoResult receive(void* into, std::size_t size) override {
        return socket.receive(into, size);
    }
    stream::IoResult send(const void* from, std::size_t size) override {
        return socket.send(from, size);
    }
    std::string peerName() const override { return peer; }
    void awaitInput(double seconds) override { socket.waitReadable(seconds); }

private:
    net::Socket socket;
    std::string peer;
};

[[noreturn]] void fail(const char* identifier, const std::string& message) {
    throw bravok::BkException(identifier, message.c_str());
}

} // namespace

TcpConnector::TcpConnector(Mode mode, const std::string& host, unsigned int port,
                           double timeoutSeconds)
    : mode(mode), timeout(std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(timeoutSeconds))) {
    std::string reason;
    if (!net::Address::resolve(host, port, false, address, reason)) {
        fail("tovan:tcp:unknownHost",
             "The host '" + host + "' could not be resolved: " + reason + ".");
    }
    if (mode == Mode::CONNECT) {
        startConnecting();
        return;
    }
    socket = net::Socket::make(net::Socket::Kind::STREAM, address, reason);
    if (!socket.isOpen() || !socket.listen(address, reason)) {
        fail("tovan:tcp:couldNotListen",
             "Could not listen on " + address.text() + ": " + reason + ".");
    }
}

stream::LinkMaker::Attempt TcpConnector::poll() {
    return mode == Mode::CONNECT ? pollConnecting() : pollListening();
}

void TcpConnector::retry() {
    if (mode == Mode::CONNECT) {
        startConnecting();
    }
}

void TcpConnector::stop() { socket.close(); }

std::string TcpConnector::target() const {
    return mode == Mode::CONNECT ? address.text() : "a peer on " + address.text();
}

unsigned int TcpConnector::listeningPort() const {
    return mode == Mode::LISTEN ? socket.localAddress().port() : 0;
}

void TcpConnector::startConnecting() {
    startFailure.clear();
    startedAt = Clock::now();
    socket = net::Socket::make(net::Socket::Kind::STREAM, address, startFailure);
    if (socket.isOpen() && !socket.connect(address, startFailure)) {
        socket.close();
    }
}

stream::LinkMaker::Attempt TcpConnector::pollConnecting() {
    Attempt attempt;
    if (!socket.isOpen()) {
        attempt.failed = true;
        attempt.reason = startFailure.empty() ? "no connection in progress" : startFailure;
        return attempt;
    }
    switch (socket.connectProgress(attempt.reason)) {
    case net::Socket::Progress::CONNECTED:
        attempt.link = std::make_unique<TcpLink>(std::move(socket), address.text());
        break;
    case net::Socket::Progress::FAILED:
        socket.close();
        attempt.failed = true;
        break;
    case net::Socket::Progress::PENDING:
        if (Clock::now() - startedAt > timeout) {
            socket.close();
            attempt.failed = true;
            attempt.reason = "no answer within the connect timeout";
        }
        break;
    }
    return attempt;
}

stream::LinkMaker::Attempt TcpConnector::pollListening() {
    Attempt attempt;
    net::Address peer;
    net::Socket accepted = socket.accept(peer);
    if (accepted.isOpen()) {
        attempt.link = std::make_unique<TcpLink>(std::move(accepted), peer.text());
    }
    return attempt;
}

} // namespace tovansamples
