// Sockets on POSIX systems: non-blocking descriptors, poll() to look without waiting, and
// MSG_NOSIGNAL so that a send to a closed peer is an error rather than SIGPIPE for the host.
#include "net/Socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tovansamples::net {

namespace {

// The handle is kept as an intptr_t so that one class declaration suits both systems; here it
// always came from an int descriptor.
int fd(std::intptr_t handle) { return static_cast<int>(handle); }

std::string errorText(int error) { return std::strerror(error); }

// The most pieces one receive spreads over: what the system takes (IOV_MAX, at least 16; 1024
// on Linux), and 64 at most.
constexpr std::size_t MOST_ROOMS = IOV_MAX < 64 ? IOV_MAX : 64;

// POSIX lets the two codes be the same number or different ones, so both are compared.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// An interrupted call moved nothing and the socket still stands, so it counts as "nothing for now"
// and the caller simply tries again later.
IoResult failureOf(int error) {
    if (wouldBlock(error) || error == EINTR) {
        return IoResult::wouldBlock();
    }
    return IoResult::broken(errorText(error));
}

// The status flags are read first so that adding O_NONBLOCK keeps the others. FD_CLOEXEC keeps the
// descriptor out of programs that the host process starts. On failure errno is left for the caller
// to read.
bool makeNonBlocking(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFL, 0);
    return flags >= 0 && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0 &&
           fcntl(descriptor, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

// out is replaced only once the lookup has succeeded, so a failed lookup leaves it as it was. The
// socket type in the hints keeps the system from listing the same address once for each type.
bool Address::resolveAll(const std::string& host, unsigned int port, bool datagram,
                         std::vector<Address>& out, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
        // getaddrinfo returns codes of its own, which gai_strerror words; strerror would misread
        // them.
        reason = status != 0 ? gai_strerror(status) : "no address";
        return false;
    }
    out.clear();
    for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
        // The length check keeps the copy within the fixed storage, and the family check upholds
        // what text() and port() rely on: an address that is not IPv6 is read as IPv4.
        if (each->ai_addrlen <= CAPACITY &&
            (each->ai_family == AF_INET || each->ai_family == AF_INET6)) {
            Address address;
            std::memcpy(address.storage(), each->ai_addr, each->ai_addrlen);
            address.setLength(each->ai_addrlen);
            out.push_back(address);
        }
    }
    // The list belongs to the system's resolver; the addresses were copied out above, so it can go
    // before the result is judged.
    freeaddrinfo(found);
    if (out.empty()) {
        reason = "no IPv4 or IPv6 address";
        return false;
    }
    return true;
}

bool Address::sameFamily(const Address& other) const {
    return static_cast<const sockaddr*>(storage())->sa_family ==
           static_cast<const sockaddr*>(other.storage())->sa_family;
}

// Both limits come from a 16-bit length of 65 535. IPv4 counts its own 20-byte header and UDP's 8
// in it, leaving 65 507; IPv6 leaves its fixed header out, so only the 8 come off.
std::size_t Address::largestDatagram() const {
    return static_cast<const sockaddr*>(storage())->sa_family == AF_INET6 ? 65527 : 65507;
}

std::string Address::text() const {
    char host[INET6_ADDRSTRLEN] = "?";
    const auto* const any = static_cast<const sockaddr*>(storage());
    if (any->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &static_cast<const sockaddr_in6*>(storage())->sin6_addr, host,
                  sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(port());
    }
    inet_ntop(AF_INET, &static_cast<const sockaddr_in*>(storage())->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(port());
}

// The port is stored in network byte order, so it is converted before use as a number.
unsigned int Address::port() const {
    const auto* const any = static_cast<const sockaddr*>(storage());
    if (any->sa_family == AF_INET6) {
        return ntohs(static_cast<const sockaddr_in6*>(storage())->sin6_port);
    }
    return ntohs(static_cast<const sockaddr_in*>(storage())->sin_port);
}

Socket::~Socket() { close(); }

// The source gives up its handle, so that just one of the two objects closes the descriptor.
Socket::Socket(Socket&& other) noexcept : handle(other.handle) { other.handle = NONE; }

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check, assigning a socket to itself would close it.
    if (this != &other) {
        close();
        handle = other.handle;
        other.handle = NONE;
    }
    return *this;
}

Socket Socket::make(Kind kind, const Address& family, std::string& reason) {
    const int domain = static_cast<const sockaddr*>(family.storage())->sa_family;
    const int descriptor = ::socket(domain, kind == Kind::STREAM ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (descriptor < 0 || !makeNonBlocking(descriptor)) {
        // errno is turned into text before close() below, which may overwrite it.
        reason = errorText(errno);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return Socket();
    }
    if (kind == Kind::STREAM) {
        const int on = 1;
        // Turns off Nagle's algorithm, so that small writes go out at once rather than wait for
        // earlier data to be acknowledged. It is a matter of delay only, so its result is not
        // looked at.
        setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return Socket(descriptor);
}

bool Socket::isOpen() const { return handle != NONE; }

// Clearing the handle makes a second close() do nothing; otherwise it could close a descriptor
// that the system has since given to something else.
void Socket::close() {
    if (handle != NONE) {
        ::close(fd(handle));
        handle = NONE;
    }
}

// On a non-blocking socket EINPROGRESS is the usual answer, and an interrupted connect also goes
// on in the background. True therefore means only "started"; connectProgress() tells how it ended.
bool Socket::connect(const Address& peer, std::string& reason) {
    const auto* const address = static_cast<const sockaddr*>(peer.storage());
    if (::connect(fd(handle), address, static_cast<socklen_t>(peer.length())) == 0 ||
        errno == EINPROGRESS || errno == EINTR) {
        return true;
    }
    reason = errorText(errno);
    return false;
}

// A descriptor turns writable when the attempt ends, whether well or badly, so poll() alone can't
// tell the two apart and SO_ERROR decides. Reading SO_ERROR also clears it, so the reason must be
// kept from this call.
Socket::Progress Socket::connectProgress(std::string& reason) {
    pollfd look{fd(handle), POLLOUT, 0};
    const int ready = ::poll(&look, 1, 0);
    if (ready == 0) {
        return Progress::PENDING;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0) {
        error = errno;
    } else if (getsockopt(fd(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error == 0) {
        return Progress::CONNECTED;
    }
    reason = errorText(error);
    return Progress::FAILED;
}

bool Socket::listen(const Address& local, std::string& reason) {
    const int on = 1;
    // This must come before bind(). Without it, connections of an earlier listener that linger in
    // TIME_WAIT can make the bind fail for a while after a restart.
    setsockopt(fd(handle), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!bind(local, reason)) {
        return false;
    }
    if (::listen(fd(handle), 1) != 0) {
        reason = errorText(errno);
        return false;
    }
    return true;
}

// A socket that is not open stands for any failure here, not just for an empty queue, and gives no
// reason.
Socket Socket::accept(Address& peer) {
    socklen_t length = Address::CAPACITY;
    const int descriptor = ::accept(fd(handle), static_cast<sockaddr*>(peer.storage()), &length);
    if (descriptor < 0) {
        return Socket();
    }
    peer.setLength(length);
    // Linux doesn't pass the listener's O_NONBLOCK on to an accepted descriptor, so it is set
    // again; a receive on it could otherwise block.
    if (!makeNonBlocking(descriptor)) {
        ::close(descriptor);
        return Socket();
    }
    const int on = 1;
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return Socket(descriptor);
}

void Socket::reset() {
    if (handle != NONE) {
        // Lingering switched on with a time of zero makes close() drop unsent data and send the
        // reset.
        const linger abort{1, 0};
        setsockopt(fd(handle), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close();
    }
}

bool Socket::bind(const Address& local, std::string& reason) {
    const auto* const address = static_cast<const sockaddr*>(local.storage());
    if (::bind(fd(handle), address, static_cast<socklen_t>(local.length())) != 0) {
        reason = errorText(errno);
        return false;
    }
    return true;
}

// For a stream, 0 bytes means that the peer has ended its side. size must be above 0, as a request
// for nothing also returns 0.
IoResult Socket::receive(void* into, std::size_t size) {
    const ssize_t got = ::recv(fd(handle), into, size, 0);
    if (got > 0) {
        return IoResult::moved(static_cast<std::size_t>(got));
    }
    return got == 0 ? IoResult::ended() : failureOf(errno);
}

// The bytes run on from one room to the next, and only their total comes back: with rooms of 100
// and 200 bytes and 150 received, the first is full and the second holds 50. The rooms must offer
// at least one byte in total, or the 0 returned would read as an end.
IoResult Socket::receiveInto(const std::vector<framing::ByteRoom>& rooms) {
    iovec pieces[MOST_ROOMS];
    const std::size_t count = std::min(rooms.size(), MOST_ROOMS);
    for (std::size_t i = 0; i < count; ++i) {
        pieces[i] = iovec{rooms[i].data, rooms[i].size};
    }
    msghdr message{};
    message.msg_iov = pieces;
    // The field's type differs between systems, hence the cast to whatever it is here.
    message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
    const ssize_t got = ::recvmsg(fd(handle), &message, 0);
    if (got > 0) {
        return IoResult::moved(static_cast<std::size_t>(got));
    }
    return got == 0 ? IoResult::ended() : failureOf(errno);
}

// Fewer bytes than size may be taken when the system's send buffer is nearly full; the caller has
// to send the rest from where the count stops.
IoResult Socket::send(const void* from, std::size_t size) {
    const ssize_t sent = ::send(fd(handle), from, size, MSG_NOSIGNAL);
    return sent >= 0 ? IoResult::moved(static_cast<std::size_t>(sent)) : failureOf(errno);
}

// recvmsg rather than recvfrom: its flags say MSG_TRUNC when the datagram did not fit.
IoResult Socket::receiveFrom(void* into, std::size_t size, Address& from) {
    iovec room{into, size};
    msghdr message{};
    message.msg_name = from.storage();
    message.msg_namelen = Address::CAPACITY;
    message.msg_iov = &room;
    message.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(fd(handle), &message, 0);
    // Only a negative result is a failure: unlike on a stream, 0 is a valid datagram without
    // payload, not an end.
    if (got < 0) {
        return failureOf(errno);
    }
    // recvmsg has replaced the capacity given above by the sender's actual address length.
    from.setLength(message.msg_namelen);
    IoResult result = IoResult::moved(static_cast<std::size_t>(got)); // an empty one moves 0
    result.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    return result;
}

IoResult Socket::sendTo(const void* from, std::size_t size, const Address& to) {
    const ssize_t sent =
        ::sendto(fd(handle), from, size, MSG_NOSIGNAL, static_cast<const sockaddr*>(to.storage()),
                 static_cast<socklen_t>(to.length()));
    return sent >= 0 ? IoResult::moved(static_cast<std::size_t>(sent)) : failureOf(errno);
}

// The time is rounded to the nearest millisecond: 0.25 s gives 250, and 0.0004 s gives 0, which
// only looks. An error or a hang-up also ends the wait, and the result is dropped, so the caller
// learns what happened from its next receive.
void Socket::waitReadable(double seconds) const {
    pollfd look{fd(handle), POLLIN, 0};
    ::poll(&look, 1, static_cast<int>(seconds * 1000.0 + 0.5));
}

// Tells the port that the system picked when the socket was bound to port 0. If the query fails,
// the length stays 0 and isSet() is false.
Address Socket::localAddress() const {
    Address local;
    socklen_t length = Address::CAPACITY;
    if (getsockname(fd(handle), static_cast<sockaddr*>(local.storage()), &length) == 0) {
        local.setLength(length);
    }
    return local;
}

} // namespace tovansamples::net
