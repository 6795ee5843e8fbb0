#pragma once

#include <zmq.hpp>

#include <atomic>
#include <memory>
#include <utility>

namespace tovanserve {

// Whether ZeroMQ is done with a frame given to it to send: it has written the frame to the
// connection, or dropped it. Set on ZeroMQ's I/O thread (or on whichever thread closes the
// frame), read on the server's thread.
using FrameGone = std::shared_ptr<std::atomic<bool>>;

namespace detail {
struct TrackedBytes {
    zmq::message_t frame;
    FrameGone gone;
};

inline void endTrackedFrame(void*, void* hint) noexcept {
    auto* const bytes = static_cast<TrackedBytes*>(hint);
    bytes->gone->store(true, std::memory_order_release);
    delete bytes;
}
} // namespace detail

// A message of frame's bytes, which keeps frame until ZeroMQ is done with it and then sets gone:
// so the server counts what ZeroMQ still holds for a client, whatever the client says it read.
inline zmq::message_t trackedFrame(zmq::message_t&& frame, const FrameGone& gone) {
    auto* const bytes = new detail::TrackedBytes{std::move(frame), gone};
    // The bytes are taken where the moved frame holds them: a very small frame keeps them in
    // the message itself.
    return zmq::message_t(bytes->frame.data(), bytes->frame.size(), &detail::endTrackedFrame,
                          bytes);
}

} // namespace tovanserve
