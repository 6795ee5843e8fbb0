#pragma once

#include "MemoryBudget.hpp"
#include "SessionEvents.hpp"
#include "TrackedFrame.hpp"

#include <tovancore/Channel.hpp>
#include <tovancore/Converter.hpp>
#include <tovanremote/Frames.hpp>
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
// yet. The event handler is declared before the channel, so the channel ends first. The lifecycle
// is the device's promise: init once, then open and close in turn, and term; a request out of
// that order is refused with "tovan:remote:outOfOrder" and never reaches the channel. What it
// holds for the wire (input sent and not yet credited back, output held for a full queue) is
// counted in bytes against its own limit and the server's budget: past it, input waits in the
// device's queue, with one warning event "tovan:remote:memoryBudget" each time it begins to
// wait, and output is refused.
class ServerSession {
public:
    using Clock = std::chrono::steady_clock;
    // Sends one message to this session's client: the header's type, then body frames.
    using Send = std::function<void(tovanremote::MessageType, std::vector<zmq::message_t>)>;

    // Builds the channel (loads the device's module, makes the device); throws what the
    // channel's constructor throws.
    ServerSession(std::uint64_t id, std::string routing, const std::string& devicePath,
                  tovancore::Converter& converter, std::function<void()> wake,
                  unsigned int queueCounts, std::chrono::milliseconds heartbeat,
                  MemoryBudget& budget, std::size_t memoryLimit);
    ~ServerSession();

    std::uint64_t id() const { return sessionId; }
    const std::string& routing() const { return routingId; }
    bool servesInput() const { return channel->getInputStream() != nullptr; }
    bool servesOutput() const { return channel->getOutputStream() != nullptr; }

    // The lifecycle, each throwing "tovan:remote:outOfOrder" out of order, or what the channel
    // throws.
    std::vector<tovanremote::Property> init(const std::vector<tovanremote::Property>& options);
    // Returns the output credit granted to the client.
    std::uint32_t open(const tovanremote::Open& request);
    // Returns the buffers of client output that the output stream never took.
    unsigned long long close();
    void term();
    // The input counts still queued on the server (after close: what the client did not get).
    unsigned int queuedInput() const;

    // The client's output: a head and samples checked by the caller, with the head's sequence
    // number, held as they arrived until the output stream takes them. False when the client
    // sent beyond its credit or past its memory (the payload is dropped); why then says which.
    bool takeOutput(std::uint64_t sequence, tovanremote::WirePayload payload, std::string& why);
    void grantInput(std::uint32_t buffers);

    // One turn of the server thread: events, then input against credit, then held output, then
    // the done flags. What to send goes through send.
    void serve(const Send& send);

    void heard() { lastHeard = Clock::now(); }
    // A request other than a heartbeat.
    void acted() { lastActed = Clock::now(); }
    bool isSilentSince(Clock::time_point now) const;
    // Closed (or never opened) and asked nothing for idle.
    bool isIdleSince(Clock::time_point now, std::chrono::milliseconds idle) const {
        return !opened && now - lastActed > idle;
    }
    std::size_t memoryInUse() const { return memory.inUse(); }
    // Whether input has begun to wait for memory since the last call.
    bool takeMemoryWaitBegun() {
        const bool begun = memoryWaitBegun;
        memoryWaitBegun = false;
        return begun;
    }
    bool isHeartbeatDue(Clock::time_point now) const { return now - lastSent >= heartbeat; }
    void sent() { lastSent = Clock::now(); }
    bool holdsOutput() const { return !heldOutput.empty(); }
    // Sends the events posted so far.
    void sendEvents(const Send& send);

    static constexpr std::uint32_t OUTPUT_WINDOW = 64;
    // The most input credit a client can give, in buffers: OPEN's and CREDIT's together.
    static constexpr std::int64_t MOST_INPUT_CREDIT = 1 << 20;

private:
    void sendInput(const Send& send);
    void writeHeldOutput(const Send& send);
    void sendDone(const Send& send);
    bool sendPendingInput(const Send& send);
    void sendInputBatch(const Send& send);
    void releaseInFlight(std::size_t buffers);
    void releaseCreditedInFlight();
    void releaseHeldOutput();

    enum class Stage { MADE, READY, OPEN, TERMED };
    void expect(Stage stage, const char* request) const;

    const std::uint64_t sessionId;
    const std::string routingId;
    const std::chrono::milliseconds heartbeat;
    SessionEvents events;
    SessionMemory memory;
    std::unique_ptr<tovancore::Channel> channel;
    Stage stage = Stage::MADE;
    bool opened = false;
    std::int64_t inputCredit = 0;
    std::uint64_t inputSequence = 0;
    std::uint64_t outputSequence = 0;
    std::uint32_t outputCreditOwed = 0;
    std::deque<tovanremote::WirePayload> heldOutput;
    std::size_t heldOutputBytes = 0;
    // Input read from the device that the memory could not take yet: sent first, once it can.
    std::deque<std::unique_ptr<tovanremote::WirePayload>> pendingInput;
    // A buffer sent and not yet both credited back and let go by ZeroMQ: a client that credits
    // what it has not read cannot make ZeroMQ's queue grow past the memory.
    struct InFlight {
        std::size_t bytes;
        FrameGone gone; // of the frame its samples went in
    };
    std::deque<InFlight> inputInFlight;
    std::size_t creditedInFlight = 0;  // of inputInFlight, credited back, the oldest first
    FrameGone batchGone;               // of the samples frame of inputBatch
    tovanremote::DataBatch inputBatch; // small input taken this turn, sent at its end
    bool waitingForMemory = false;
    bool memoryWaitBegun = false;
    bool inputDoneSent = false;
    bool outputDoneSent = false;
    Clock::time_point lastHeard = Clock::now();
    Clock::time_point lastSent = Clock::now();
    Clock::time_point lastActed = Clock::now();
};

} // namespace tovanserve
