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
    stream::IoResult receiveInto(const std::vector<framing::ByteRoom>& rooms) override {
        return socket.receiveInto(rooms);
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
    if (!net::Address::resolveAll(host, port, false, addresses, reason)) {
        fail("tovan:tcp:unknownHost",
             "The host '" + host + "' could not be resolved: " + reason + ".");
    }
    shown = addresses.size() == 1 ? addresses.front().text() : host + ":" + std::to_string(port);
    if (mode == Mode::CONNECT) {
        startConnecting();
        return;
    }
    const net::Address& local = addresses.front();
    socket = net::Socket::make(net::Socket::Kind::STREAM, local, reason);
    if (!socket.isOpen() || !socket.listen(local, reason)) {
        fail("tovan:tcp:couldNotListen",
             "Could not listen on " + local.text() + ": " + reason + ".");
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

// Accepts each waiting connection and resets it at once: left in the backlog, a peer would send
// into a connection that no one reads, and lose it all when the device ends.
std::vector<std::string> TcpConnector::turnAway() {
    std::vector<std::string> names;
    if (mode != Mode::LISTEN || !socket.isOpen()) {
        return names;
    }
    for (;;) {
        net::Address peer;
        net::Socket waiting = socket.accept(peer);
        if (!waiting.isOpen()) {
            return names;
        }
        waiting.reset();
        names.push_back(peer.text());
    }
}

std::string TcpConnector::target() const {
    return mode == Mode::CONNECT ? shown : "a peer on " + addresses.front().text();
}

unsigned int TcpConnector::listeningPort() const {
    return mode == Mode::LISTEN ? socket.localAddress().port() : 0;
}

void TcpConnector::startConnecting() {
    tried = 0;
    failures.clear();
    connectToNext();
}

bool TcpConnector::connectToNext() {
    while (tried < addresses.size()) {
        const net::Address& address = addresses[tried++];
        std::string reason;
        startedAt = Clock::now();
        socket = net::Socket::make(net::Socket::Kind::STREAM, address, reason);
        if (socket.isOpen() && socket.connect(address, reason)) {
            return true;
        }
        socket.close();
        noteFailure(reason);
    }
    return false;
}

void TcpConnector::noteFailure(const std::string& reason) {
    const std::string where = addresses.size() > 1 ? addresses[tried - 1].text() + ": " : "";
    failures += (failures.empty() ? "" : "; ") + where + reason;
}

stream::LinkMaker::Attempt TcpConnector::pollConnecting() {
    Attempt attempt;
    if (!socket.isOpen()) {
        attempt.failed = true;
        attempt.reason = failures.empty() ? "no connection in progress" : failures;
        return attempt;
    }
    std::string reason;
    switch (socket.connectProgress(reason)) {
    case net::Socket::Progress::CONNECTED:
        attempt.link = std::make_unique<TcpLink>(std::move(socket), addresses[tried - 1].text());
        return attempt;
    case net::Socket::Progress::FAILED:
        break;
    case net::Socket::Progress::PENDING:
        if (Clock::now() - startedAt <= timeout) {
            return attempt;
        }
        reason = "no answer within the connect timeout";
        break;
    }
    socket.close();
    noteFailure(reason);
    if (!connectToNext()) {
        attempt.failed = true;
        attempt.reason = failures;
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
