#pragma once

#include <tovanremote/Protocol.hpp>
#include <tovanremote/SamplePayload.hpp>
#include <tovanremote/WireCodec.hpp>

#include <zmq.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tovanremote {

// The most frames a side keeps of one message: a ROUTER's routing frame and a DATA message's
// three. The rest of a longer message is received and dropped, so a peer cannot make the reader
// hold more than this.
constexpr std::size_t MAX_KEPT_FRAMES = 4;

// One whole message, received without waiting: false when none is there. dropped counts the
// frames beyond MAX_KEPT_FRAMES.
inline bool receiveMessage(zmq::socket_t& socket, std::vector<zmq::message_t>& frames,
                           std::size_t& dropped) {
    frames.clear();
    dropped = 0;
    zmq::message_t frame;
    try {
        if (!socket.recv(frame, zmq::recv_flags::dontwait)) {
            return false;
        }
    } catch (const zmq::error_t& error) {
        if (error.num() == EINTR) {
            return false;
        }
        throw;
    }
    for (;;) {
        const bool more = frame.more();
        if (frames.size() < MAX_KEPT_FRAMES) {
            frames.push_back(std::move(frame));
        } else {
            ++dropped;
        }
        if (!more) {
            return true;
        }
        frame = zmq::message_t();
        // The rest of a message arrives with its first frame; a signal only delays it.
        for (;;) {
            try {
                static_cast<void>(socket.recv(frame, zmq::recv_flags::none));
                break;
            } catch (const zmq::error_t& error) {
                if (error.num() != EINTR) {
                    throw;
                }
            }
        }
    }
}

// Waits for the items at most timeout; a signal that interrupts the wait ends it early.
inline void pollFor(zmq::pollitem_t* items, std::size_t count, std::chrono::milliseconds timeout) {
    try {
        zmq::poll(items, count, timeout);
    } catch (const zmq::error_t& error) {
        if (error.num() != EINTR) {
            throw;
        }
    }
}

// Whether a tcp endpoint names an IPv6 address (tcp://[::1]:PORT). Only such a socket is made
// with ZMQ_IPV6: with it, an IPv4 address would be bound as an IPv4-mapped IPv6 one and printed
// so (tcp://[::ffff:127.0.0.1]:PORT), which clients without IPv6 cannot reach.
inline bool namesIpv6Address(const std::string& endpoint) {
    return endpoint.find("://[") != std::string::npos;
}

inline zmq::message_t frameOf(const std::string& bytes) {
    return zmq::message_t(bytes.data(), bytes.size());
}

// The payload of a devkit buffer as one frame, written straight into the message's own bytes.
// Throws what encodePayloadInto throws.
inline zmq::message_t payloadFrame(const tovandevkit::ISampleBuffer& buffer,
                                   const tovandevkit::SampleDescription& description) {
    zmq::message_t frame(payloadSizeOf(buffer));
    encodePayloadInto(buffer, description, frame.data());
    return frame;
}

// A received payload frame as the bytes a buffer keeps (decodePayload): ZeroMQ's own memory,
// handed over without copying. Deleting it closes the message, which any thread may do.
class MessageBytes final : public PayloadBytes {
public:
    explicit MessageBytes(zmq::message_t&& frame) : frame(std::move(frame)) {}
    // Shares the frame's bytes (ZeroMQ counts the references of a large message, and copies a
    // small one), leaving the frame as it was.
    static std::unique_ptr<PayloadBytes> sharing(const zmq::message_t& frame) {
        auto bytes = std::make_unique<MessageBytes>(zmq::message_t());
        bytes->frame.copy(const_cast<zmq::message_t&>(frame));
        return bytes;
    }
    void* data() override { return frame.data(); }
    std::size_t size() const override { return frame.size(); }
    // Another message of the same bytes, shared as sharing() shares them.
    void shareInto(zmq::message_t& other) const { other.copy(const_cast<zmq::message_t&>(frame)); }

private:
    zmq::message_t frame;
};

// A buffer as a DATA message carries it (SamplePayload.hpp): the head, its sequence number and
// description, and the samples, each a frame.
struct WirePayload {
    zmq::message_t head;
    zmq::message_t samples;
    std::size_t size() const { return head.size() + samples.size(); }
};

// A buffer's description and samples, its sequence number left 0; the samples are copied into a
// frame of their own, unless they are the very bytes that a buffer made by decodeData (in this
// module) was received in, which are shared. Throws what encodeDataHead throws.
inline WirePayload payloadOf(const tovandevkit::ISampleBuffer& buffer,
                             const tovandevkit::SampleDescription& description) {
    WirePayload payload;
    payload.head = zmq::message_t(DATA_HEAD_SIZE);
    encodeDataHead(0, buffer, description, payload.head.data());
    const auto* const received = dynamic_cast<const MessageBytes*>(samplesBytesOf(buffer));
    if (received != nullptr) {
        received->shareInto(payload.samples);
        return payload;
    }
    const std::size_t bytes = sampleBytesOf(buffer);
    payload.samples = zmq::message_t(bytes);
    if (bytes > 0) {
        std::memcpy(payload.samples.data(), buffer.getSamples(), bytes);
    }
    return payload;
}

namespace detail {
// ZeroMQ's end of a samples frame that reads a buffer's memory: on its I/O thread, or on
// whichever thread closes the message.
inline void releaseSentBuffer(void*, void* buffer) noexcept {
    try {
        static_cast<tovanplugin::IDataBuffer*>(buffer)->release();
    } catch (...) {
        // release() ends the buffer whatever it throws; nothing here can be told.
    }
}
} // namespace detail

// As payloadOf, for a buffer that the caller owns, which this call takes: samples of at least
// IN_PLACE_MINIMUM_BYTES are not copied, the frame reads them where they lie and ZeroMQ
// releases owner once it has sent them (or dropped them); smaller ones are copied and owner is
// released at once. The module of owner's code and the context of the socket that sends the
// frame must both end after the frame: the context's end (zmq_ctx_term) frees every message.
// Throws what encodeDataHead throws, leaving owner the caller's.
inline WirePayload payloadTaking(tovanplugin::IDataBuffer* owner,
                                 const tovandevkit::ISampleBuffer& buffer,
                                 const tovandevkit::SampleDescription& description) {
    WirePayload payload;
    payload.head = zmq::message_t(DATA_HEAD_SIZE);
    encodeDataHead(0, buffer, description, payload.head.data());
    const std::size_t bytes = sampleBytesOf(buffer);
    if (bytes < IN_PLACE_MINIMUM_BYTES) {
        payload.samples = zmq::message_t(buffer.getSamples(), bytes);
        owner->release();
        return payload;
    }
    payload.samples = zmq::message_t(const_cast<void*>(buffer.getSamples()), bytes,
                                     &detail::releaseSentBuffer, owner);
    return payload;
}

// Small buffers taken in a row, gathered into one DATA message (SamplePayload.hpp), so that a
// stream of small buffers costs one message, and one wake-up of each thread on the way, for many
// of them. Only buffers whose samples are smaller than IN_PLACE_MINIMUM_BYTES join (a larger one
// travels alone, its samples where they lie), at most MOST_BUFFERS and MOST_SAMPLE_BYTES of
// samples a message. Each buffer's head and samples are copied in; their frames stay the
// caller's. One thread uses it.
class DataBatch {
public:
    static constexpr std::size_t MOST_BUFFERS = 256;
    static constexpr std::size_t MOST_SAMPLE_BYTES = 65536;

    bool fits(const WirePayload& payload) const {
        return count < MOST_BUFFERS && payload.head.size() == DATA_HEAD_SIZE &&
               payload.samples.size() < IN_PLACE_MINIMUM_BYTES &&
               alignedSamplesOffset(samples.size()) + payload.samples.size() <= MOST_SAMPLE_BYTES;
    }
    // The first buffer added carries the batch's sequence number; each later one follows it.
    void add(const WirePayload& payload, std::uint64_t sequence) {
        if (count == 0) {
            head.assign(8, '\0');
            setDataSequence(&head[0], sequence);
            samples.clear();
        } else {
            samples.resize(alignedSamplesOffset(samples.size()), '\0');
        }
        head.append(static_cast<const char*>(payload.head.data()) + 8, PAYLOAD_HEADER_SIZE);
        samples.append(static_cast<const char*>(payload.samples.data()), payload.samples.size());
        ++count;
    }
    std::size_t size() const { return count; }
    // The message's head and samples frames; the batch is empty again.
    void takeInto(std::vector<zmq::message_t>& frames) {
        frames.emplace_back(head.data(), head.size());
        frames.emplace_back(samples.data(), samples.size());
        count = 0;
    }

private:
    std::size_t count = 0;
    std::string head; // kept between batches, so that their memory is reused
    std::string samples;
};

// Sends the frames as one message without waiting: false when the socket cannot take it now (a
// DEALER whose queue is full, a ROUTER whose peer has gone or stopped reading, with
// ZMQ_ROUTER_MANDATORY), so nothing waits for ever and nothing is dropped unnoticed. ZeroMQ takes
// a message whole or not at all.
inline bool sendMessage(zmq::socket_t& socket, std::vector<zmq::message_t>& frames) {
    try {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto flags = i + 1 < frames.size()
                                   ? zmq::send_flags::sndmore | zmq::send_flags::dontwait
                                   : zmq::send_flags::dontwait;
            if (!socket.send(frames[i], flags)) {
                return false;
            }
        }
    } catch (const zmq::error_t&) {
        return false;
    }
    return true;
}

} // namespace tovanremote
