#pragma once

#include "stream/ByteLink.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovansamples::net {

using stream::IoResult;

// An IPv4 or IPv6 socket address with its port.
class Address {
public:
    // Resolves host (a numeric address or a name) and port. A name lookup may take a while:
    // resolve on the client's thread, in open. False, with reason, when it does not resolve.
    static bool resolve(const std::string& host, unsigned int port, bool datagram, Address& out,
                        std::string& reason);
    // Splits "host:port" or "[v6 address]:port"; false when the text is not of that form.
    static bool split(const std::string& text, std::string& host, unsigned int& port);

    std::string text() const;
    unsigned int port() const;
    bool isSet() const { return size != 0; }

    // The system's form, for the platform code.
    void* storage() { return bytes; }
    const void* storage() const { return bytes; }
    std::size_t length() const { return size; }
    void setLength(std::size_t length) { size = length; }
    static constexpr std::size_t CAPACITY = 128;

private:
    alignas(8) unsigned char bytes[CAPACITY] = {};
    std::size_t size = 0;
};

// A non-blocking TCP or UDP socket, closed when the object ends. Not thread-safe: its owner's
// lock guards it. One source file per system implements it (SocketPosix.cpp, SocketWindows.cpp).
class Socket {
public:
    enum class Kind { STREAM, DATAGRAM };
    enum class Progress { CONNECTED, PENDING, FAILED };

    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A new socket of the address's family; not open, with reason, when that fails.
    static Socket make(Kind kind, const Address& family, std::string& reason);
    bool isOpen() const;
    void close();

    // Starts a connection; false, with reason, when it failed at once.
    bool connect(const Address& peer, std::string& reason);
    // Whether the connection started by connect() stands, without waiting.
    Progress connectProgress(std::string& reason);
    // Binds (the address may be reused at once) and listens.
    bool listen(const Address& local, std::string& reason);
    // A waiting peer's connection, or a socket that is not open when none waits.
    Socket accept(Address& peer);
    bool bind(const Address& local, std::string& reason);

    IoResult receive(void* into, std::size_t size);
    IoResult send(const void* from, std::size_t size);
    IoResult receiveFrom(void* into, std::size_t size, Address& from);
    IoResult sendTo(const void* from, std::size_t size, const Address& to);

    Address localAddress() const;
    // Waits at most seconds until the socket has something to receive or has ended.
    void waitReadable(double seconds) const;

private:
    explicit Socket(std::intptr_t handle) : handle(handle) {}

    static constexpr std::intptr_t NONE = -1;
    std::intptr_t handle = NONE;
};

} // namespace tovansamples::net
