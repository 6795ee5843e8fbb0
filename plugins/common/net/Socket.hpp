#pragma once

#include "stream/ByteLink.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tovansamples::net {

using stream::IoResult;

// An IPv4 or IPv6 socket address with its port.
class Address {
public:
    // Resolves host (a numeric address or a name) and port to every address the system gives,
    // in its order of preference (at least one). A name lookup may take a while: resolve on the
    // client's thread, in open. False, with reason, when it does not resolve.
    static bool resolveAll(const std::string& host, unsigned int port, bool datagram,
                           std::vector<Address>& out, std::string& reason);
    // The first address of resolveAll.
    static bool resolve(const std::string& host, unsigned int port, bool datagram, Address& out,
                        std::string& reason);
    // Splits "host:port" or "[v6 address]:port"; false when the text is not of that form.
    static bool split(const std::string& text, std::string& host, unsigned int& port);

    std::string text() const;
    unsigned int port() const;
    bool isSet() const { return size != 0; }
    // Both IPv4, or both IPv6: a socket of one family sends to addresses of its family only.
    bool sameFamily(const Address& other) const;
    // The most payload a UDP datagram of this family carries without IPv6 jumbograms: 65 507
    // bytes over IPv4, 65 527 over IPv6.
    std::size_t largestDatagram() const;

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
    // Closes a connection with a reset (RST), so that its peer learns at once that it was not
    // served, rather than an orderly end.
    void reset();
    bool bind(const Address& local, std::string& reason);

    IoResult receive(void* into, std::size_t size);
    // One receive spread over rooms, each filled before the next (over the first 64 at most).
    IoResult receiveInto(const std::vector<framing::ByteRoom>& rooms);
    IoResult send(const void* from, std::size_t size);
    // One datagram; one longer than size is cut to size and says so in IoResult::truncated.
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
