#pragma once

#include "SessionEvents.hpp"

#include <tovancore/Channel.hpp>
#include <tovancore/Converter.hpp>
#include <tovanremote/WireCodec.hpp>

#include <zmq.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovanserve {

// One client's channel to one hosted device, driven by the server thread alone: it calls the
// channel's lifecycle as the client asks, reads the input stream against the client's credit,
// and writes the client's output into the output stream, holding what the stream cannot take
// yet. The event handler is declared before the channel, so the channel ends first.
class ServerSession {
public:
    using Clock = std::chrono::steady_clock;
    // Sends one message to this session's client: the header's type, then body frames.
    using Send = std::function<void(tovanremote::MessageType, std::vector<zmq::message_t>)>;

    // Builds the channel (loads the device's module, makes the device); throws what the
    // channel's constructor throws.
    ServerSession(std::uint64_t id, std::string routing, const std::string& devicePath,
                  tovancore::Converter& converter, std::function<void()> wake,
                  unsigned int queueCounts, std::chrono::milliseconds heartbeat);

    std::uint64_t id() const { return sessionId; }
    const std::string& routing() const { return routingId; }
    bool servesInput() const { return channel->getInputStream() != nullptr; }
    bool servesOutput() const { return channel->getOutputStream() != nullptr; }

    // The lifecycle, each throwing what the channel throws.
    std::vector<tovanremote::Property> init(const std::vector<tovanremote::Property>& options);
    // Returns the output credit granted to the client.
    std::uint32_t open(const tovanremote::Open& request);
    // Returns the buffers of client output that the output stream never took.
    unsigned long long close();
    void term();
    // The input counts still queued on the server (after close: what the client did not get).
    unsigned int queuedInput() const;

    // The client's output: a payload frame checked by the caller, with its sequence number, held
    // as it arrived until the output stream takes it. False when the client sent beyond its
    // credit (the payload is dropped).
    bool takeOutput(std::uint64_t sequence, zmq::message_t payload);
    void grantInput(std::uint32_t buffers);

    // One turn of the server thread: events, then input against credit, then held output, then
    // the done flags. What to send goes through send.
    void serve(const Send& send);

    void heard() { lastHeard = Clock::now(); }
    bool isSilentSince(Clock::time_point now) const;
    bool isHeartbeatDue(Clock::time_point now) const { return now - lastSent >= heartbeat; }
    void sent() { lastSent = Clock::now(); }
    bool holdsOutput() const { return !heldOutput.empty(); }
    // Sends the events posted so far.
    void sendEvents(const Send& send);

    static constexpr std::uint32_t OUTPUT_WINDOW = 64;

private:
    void sendInput(const Send& send);
    void writeHeldOutput(const Send& send);
    void sendDone(const Send& send);

    const std::uint64_t sessionId;
    const std::string routingId;
    const std::chrono::milliseconds heartbeat;
    SessionEvents events;
    std::unique_ptr<tovancore::Channel> channel;
    bool opened = false;
    std::int64_t inputCredit = 0;
    std::uint64_t inputSequence = 0;
    std::uint64_t outputSequence = 0;
    std::uint32_t outputCreditOwed = 0;
    std::deque<zmq::message_t> heldOutput;
    bool inputDoneSent = false;
    bool outputDoneSent = false;
    Clock::time_point lastHeard = Clock::now();
    Clock::time_point lastSent = Clock::now();
};

} // namespace tovanserve
