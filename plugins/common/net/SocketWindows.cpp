// Sockets on Windows: Winsock 2, non-blocking through FIONBIO, select() to look without waiting
// (it reports a failed connection, which WSAPoll does not on every version).
#include "net/Socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace tovansamples::net {

namespace {

// Winsock is started once for the module and cleaned up when the module is unloaded. Winsock's
// own library stays loaded for the rest of the process: unloaded with this module and loaded
// again with its next copy, it can hand out sockets that it no longer knows (Wine does).
class WinsockUser {
public:
    WinsockUser() {
        HMODULE pinned = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, "ws2_32.dll", &pinned);
        WSADATA data;
        // The outcome is kept because each successful WSAStartup needs one WSACleanup, and a
        // failed one needs none.
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockUser() {
        if (started) {
            WSACleanup();
        }
    }
    // A copy would run WSACleanup a second time for a single start.
    WinsockUser(const WinsockUser&) = delete;
    WinsockUser& operator=(const WinsockUser&) = delete;

    bool started = false;
};

// The static is built on the first call, and the language makes that happen once even when threads
// race to it. A failed start is remembered too and not tried again.
bool winsockStarted() {
    static const WinsockUser user;
    return user.started;
}

// INVALID_SOCKET has all bits set, which as an intptr_t is -1, the same as NONE; no valid socket
// can be taken for a closed one.
SOCKET sock(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders in the system's text alone, as no arguments
// are given to fill them.
std::string errorText(int error) {
    char text[256] = "";
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    // System messages usually end in a full stop and a line break, which would spoil a reason put
    // inside a longer sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    // With no text for the code the length is 0, so the number itself is reported, as in "Winsock
    // error 10054".
    return message.empty() ? "Winsock error " + std::to_string(error) : message;
}

// Neither code means that the socket is lost, so the caller just tries again later; other codes
// end the link with their text.
IoResult failureOf(int error) {
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
        return IoResult::wouldBlock();
    }
    return IoResult::broken(errorText(error));
}

// The most pieces one receive spreads over.
constexpr std::size_t MOST_ROOMS = 64;

// Winsock counts bytes in an int. A larger size is cut to 2 147 483 647 rather than wrapping to a
// negative number, so a stream call may move less than was asked, which its result shows.
int clampedSize(std::size_t size) {
    return size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
}

bool makeNonBlocking(SOCKET handle) {
    u_long on = 1;
    return ioctlsocket(handle, FIONBIO, &on) == 0;
}

} // namespace

// Name lookup is part of Winsock and fails unless it has been started, and this may well be the
// first call to need it. As long as no lookup succeeds, out keeps its earlier contents.
bool Address::resolveAll(const std::string& host, unsigned int port, bool datagram,
                         std::vector<Address>& out, std::string& reason) {
    if (!winsockStarted()) {
        reason = "Winsock could not be started";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
        // On Windows getaddrinfo returns Winsock error codes, so the same wording function serves
        // it.
        reason = status != 0 ? errorText(status) : "no address";
        return false;
    }
    out.clear();
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
        // Entries too long for the fixed storage, or of other families, are passed over rather
        // than cut.
        if (each->ai_addrlen <= CAPACITY &&
            (each->ai_family == AF_INET || each->ai_family == AF_INET6)) {
            Address address;
            std::memcpy(address.storage(), each->ai_addr, each->ai_addrlen);
            address.setLength(each->ai_addrlen);
            out.push_back(address);
        }
    }
    freeaddrinfo(found);
    if (out.empty()) {
        reason = "no IPv4 or IPv6 address";
        return false;
    }
    return true;
}

// Both forms of address begin with the family, so it can be read through the general sockaddr
// before the exact type is known.
bool Address::sameFamily(const Address& other) const {
    return static_cast<const sockaddr*>(storage())->sa_family ==
           static_cast<const sockaddr*>(other.storage())->sa_family;
}

// UDP's 8-byte header comes off 65 535 in both families; IPv4 also loses its own 20-byte header:
// 65 535 - 20 - 8 = 65 507.
std::size_t Address::largestDatagram() const {
    return static_cast<const sockaddr*>(storage())->sa_family == AF_INET6 ? 65527 : 65507;
}

std::string Address::text() const {
    // The "?" remains as the host if inet_ntop cannot write the address.
    char host[INET6_ADDRSTRLEN] = "?";
    const auto* const any = static_cast<const sockaddr*>(storage());
    if (any->sa_family == AF_INET6) {
        inet_ntop(AF_INET6,
                  const_cast<in6_addr*>(&static_cast<const sockaddr_in6*>(storage())->sin6_addr),
                  host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(port());
    }
    inet_ntop(AF_INET, const_cast<in_addr*>(&static_cast<const sockaddr_in*>(storage())->sin_addr),
              host, sizeof host);
    return std::string(host) + ":" + std::to_string(port());
}

// The port's place depends on the family, and its two bytes are in network order.
unsigned int Address::port() const {
    const auto* const any = static_cast<const sockaddr*>(storage());
    if (any->sa_family == AF_INET6) {
        return ntohs(static_cast<const sockaddr_in6*>(storage())->sin6_port);
    }
    return ntohs(static_cast<const sockaddr_in*>(storage())->sin_port);
}

Socket::~Socket() { close(); }

// Taking the handle away from the source leaves its destructor nothing to close.
Socket::Socket(Socket&& other) noexcept : handle(other.handle) { other.handle = NONE; }

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The socket held so far is closed first, as its handle would otherwise be lost and never
        // released.
        close();
        handle = other.handle;
        other.handle = NONE;
    }
    return *this;
}

Socket Socket::make(Kind kind, const Address& family, std::string& reason) {
    // A socket can't be made before Winsock runs, and an address may have reached this point
    // without a lookup in this module.
    if (!winsockStarted()) {
        reason = "Winsock could not be started";
        return Socket();
    }
    const int domain = static_cast<const sockaddr*>(family.storage())->sa_family;
    const SOCKET made = ::socket(domain, kind == Kind::STREAM ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (made == INVALID_SOCKET || !makeNonBlocking(made)) {
        // The error is read before closesocket(), which may set a new one.
        reason = errorText(WSAGetLastError());
        if (made != INVALID_SOCKET) {
            closesocket(made);
        }
        return Socket();
    }
    if (kind == Kind::STREAM) {
        const BOOL on = TRUE;
        // Small writes then go out without waiting for acknowledgements. A failure would cost only
        // delay, so it is ignored.
        setsockopt(made, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    } else {
        // Without this a datagram socket reports an earlier send's "port unreachable" as a
        // reset of its next receive.
        const DWORD SIO_UDP_RESET = 0x9800000C;
        BOOL off = FALSE;
        DWORD returned = 0;
        // The call is synchronous, as no overlapped structure is passed, and Winsock then requires
        // the returned count even though it goes unused.
        WSAIoctl(made, SIO_UDP_RESET, &off, sizeof off, nullptr, 0, &returned, nullptr, nullptr);
    }
    return Socket(static_cast<std::intptr_t>(made));
}

bool Socket::isOpen() const { return handle != NONE; }

// Safe to repeat: reset() closes through here, and the destructor then finds NONE.
void Socket::close() {
    if (handle != NONE) {
        closesocket(sock(handle));
        handle = NONE;
    }
}

// WSAEWOULDBLOCK is the normal answer of a non-blocking connect, so true means that the attempt is
// under way, not that it stands.
bool Socket::connect(const Address& peer, std::string& reason) {
    const auto* const address = static_cast<const sockaddr*>(peer.storage());
    if (::connect(sock(handle), address, static_cast<int>(peer.length())) == 0) {
        return true;
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) {
        return true;
    }
    reason = errorText(error);
    return false;
}

// select() reports a connection that stands in the writable set and one that failed in the
// exception set, so both are watched. The zero timeout makes it a look without a wait, and Windows
// ignores the first argument.
Socket::Progress Socket::connectProgress(std::string& reason) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock(handle), &writable);
    FD_SET(sock(handle), &failed);
    timeval now{0, 0};
    const int ready = select(0, nullptr, &writable, &failed, &now);
    if (ready == 0) {
        return Progress::PENDING;
    }
    if (ready > 0 && FD_ISSET(sock(handle), &writable)) {
        return Progress::CONNECTED;
    }
    // This value counts only if select() itself failed. When the socket is in the exception set,
    // SO_ERROR below replaces it with the connection's own error.
    int error = WSAGetLastError();
    int length = sizeof error;
    if (ready > 0) {
        getsockopt(sock(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    }
    reason = errorText(error);
    return Progress::FAILED;
}

// SO_REUSEADDR is not set as it is on POSIX: on Windows that option lets a second socket bind a
// port that another is actively using.
bool Socket::listen(const Address& local, std::string& reason) {
    if (!bind(local, reason)) {
        return false;
    }
    if (::listen(sock(handle), 1) != 0) {
        reason = errorText(WSAGetLastError());
        return false;
    }
    return true;
}

// Both an empty queue and a failure give a socket that is not open. The length goes in as the room
// for the peer's address and comes back as its true size.
Socket Socket::accept(Address& peer) {
    int length = static_cast<int>(Address::CAPACITY);
    const SOCKET made = ::accept(sock(handle), static_cast<sockaddr*>(peer.storage()), &length);
    if (made == INVALID_SOCKET) {
        return Socket();
    }
    peer.setLength(static_cast<std::size_t>(length));
    // A connection that can't be made non-blocking is closed at once, as a receive on it could
    // hold up the caller.
    if (!makeNonBlocking(made)) {
        closesocket(made);
        return Socket();
    }
    const BOOL on = TRUE;
    setsockopt(made, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return Socket(static_cast<std::intptr_t>(made));
}

void Socket::reset() {
    if (handle != NONE) {
        // With lingering on and zero seconds, closesocket() discards what is unsent and resets the
        // connection.
        const linger abort{1, 0};
        setsockopt(sock(handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                   sizeof abort);
        close();
    }
}

bool Socket::bind(const Address& local, std::string& reason) {
    const auto* const address = static_cast<const sockaddr*>(local.storage());
    if (::bind(sock(handle), address, static_cast<int>(local.length())) != 0) {
        reason = errorText(WSAGetLastError());
        return false;
    }
    return true;
}

// A count of 0 is the peer's orderly end, so size must not be 0.
IoResult Socket::receive(void* into, std::size_t size) {
    const int got = ::recv(sock(handle), static_cast<char*>(into), clampedSize(size), 0);
    if (got > 0) {
        return IoResult::moved(static_cast<std::size_t>(got));
    }
    return got == 0 ? IoResult::ended() : failureOf(WSAGetLastError());
}

// Winsock fills the pieces in order and gives one total, from which the caller works out how far
// into the rooms the bytes reach. Rooms after the 64th stay untouched until a later call.
IoResult Socket::receiveInto(const std::vector<framing::ByteRoom>& rooms) {
    WSABUF pieces[MOST_ROOMS];
    const std::size_t count = rooms.size() < MOST_ROOMS ? rooms.size() : MOST_ROOMS;
    for (std::size_t i = 0; i < count; ++i) {
        pieces[i].buf = reinterpret_cast<CHAR*>(rooms[i].data);
        pieces[i].len = static_cast<ULONG>(clampedSize(rooms[i].size));
    }
    DWORD got = 0;
    // WSARecv reads the flags as well as writing them, so they must start at 0 for a plain
    // receive.
    DWORD flags = 0;
    if (WSARecv(sock(handle), pieces, static_cast<DWORD>(count), &got, &flags, nullptr, nullptr) !=
        0) {
        return failureOf(WSAGetLastError());
    }
    return got > 0 ? IoResult::moved(static_cast<std::size_t>(got)) : IoResult::ended();
}

// The count may be below size, even without the clamp; the rest is the caller's to send again.
IoResult Socket::send(const void* from, std::size_t size) {
    const int sent = ::send(sock(handle), static_cast<const char*>(from), clampedSize(size), 0);
    return sent >= 0 ? IoResult::moved(static_cast<std::size_t>(sent))
                     : failureOf(WSAGetLastError());
}

IoResult Socket::receiveFrom(void* into, std::size_t size, Address& from) {
    int length = static_cast<int>(Address::CAPACITY);
    const int got = ::recvfrom(sock(handle), static_cast<char*>(into), clampedSize(size), 0,
                               static_cast<sockaddr*>(from.storage()), &length);
    if (got < 0) {
        const int error = WSAGetLastError();
        // recvfrom has no flag for a cut datagram and fails with WSAEMSGSIZE instead, so this one
        // error is a received datagram and must not break the link.
        if (error != WSAEMSGSIZE) {
            return failureOf(error);
        }
        // The datagram did not fit: Winsock has filled the room with its start.
        from.setLength(static_cast<std::size_t>(length));
        // The failed call gave no count, but a cut datagram fills the whole room, so the room's
        // size is the count.
        IoResult result = IoResult::moved(static_cast<std::size_t>(clampedSize(size)));
        result.truncated = true;
        return result;
    }
    from.setLength(static_cast<std::size_t>(length));
    // A datagram without payload arrives as 0 bytes moved, not as an end.
    return IoResult::moved(static_cast<std::size_t>(got));
}

// A datagram goes out whole or not at all; one above largestDatagram() comes back as a broken
// result.
IoResult Socket::sendTo(const void* from, std::size_t size, const Address& to) {
    const int sent =
        ::sendto(sock(handle), static_cast<const char*>(from), clampedSize(size), 0,
                 static_cast<const sockaddr*>(to.storage()), static_cast<int>(to.length()));
    return sent >= 0 ? IoResult::moved(static_cast<std::size_t>(sent))
                     : failureOf(WSAGetLastError());
}

// The time is split into whole seconds and the rest: 2.5 s is 2 500 000 microseconds, so 2 and 500
// 000. Parts below a microsecond are dropped. The result of select() is not used; the next receive
// shows whether data came, the peer ended or the time ran out.
void Socket::waitReadable(double seconds) const {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock(handle), &readable);
    const long microseconds = static_cast<long>(seconds * 1e6);
    timeval patience{microseconds / 1000000, microseconds % 1000000};
    select(0, &readable, nullptr, nullptr, &patience);
}

// An address that is not set comes back when the query fails, as it does on Windows for a socket
// that is not yet bound.
Address Socket::localAddress() const {
    Address local;
    int length = static_cast<int>(Address::CAPACITY);
    if (getsockname(sock(handle), static_cast<sockaddr*>(local.storage()), &length) == 0) {
        local.setLength(static_cast<std::size_t>(length));
    }
    return local;
}

} // namespace tovansamples::net
