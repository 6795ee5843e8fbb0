#pragma once

#include "framing/ByteRoom.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace tovansamples::stream {

// What one receive or send on a link did.
struct IoResult {
    enum class Status {
        MOVED,       // bytes > 0 were moved
        WOULD_BLOCK, // nothing to receive, or no room to send, right now
        ENDED,       // the peer ended the stream in order (closed the connection)
        BROKEN,      // the link failed (reset, hung up, I/O error); reason says why
    };
    Status status = Status::WOULD_BLOCK;
    std::size_t bytes = 0;
    std::string reason;
    bool truncated = false; // a datagram longer than the room given was cut to it

    static IoResult moved(std::size_t bytes) { return IoResult{Status::MOVED, bytes, {}, false}; }
    static IoResult wouldBlock() { return IoResult{}; }
    static IoResult ended() { return IoResult{Status::ENDED, 0, {}, false}; }
    static IoResult broken(std::string reason) {
        return IoResult{Status::BROKEN, 0, std::move(reason), false};
    }
};

// A full-duplex byte stream that never blocks: a connected socket or an open serial port. The
// stream devices call it from their pump threads, under their session's lock.
class ByteLink {
public:
    virtual ~ByteLink() = default;
    virtual IoResult receive(void* into, std::size_t size) = 0;
    // One receive spread over rooms (at least one), each filled before the next. This one fills
    // the first room only; a link that can spread a receive (a socket) does so.
    virtual IoResult receiveInto(const std::vector<framing::ByteRoom>& rooms) {
        return receive(rooms.front().data, rooms.front().size);
    }
    virtual IoResult send(const void* from, std::size_t size) = 0;
    // Waits at most seconds until there may be something to receive (or the link ended), and
    // returns as soon as there is. Called without the session's lock, on a link the caller
    // holds a share of, so that it stays open meanwhile.
    virtual void awaitInput(double seconds) = 0;
    // Who is at the other end, for messages ("127.0.0.1:5000", "/dev/ttyUSB0").
    virtual std::string peerName() const = 0;
};

} // namespace tovansamples::stream
