#pragma once

#include "EventBatch.hpp"
#include "SequenceTracker.hpp"
#include "UdpSettings.hpp"
#include "framing/BufferFacts.hpp"
#include "framing/Encoder.hpp"
#include "framing/SampleBlock.hpp"
#include "net/Socket.hpp"

#include <tovanplugin/IDataBuffer.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovansamples {

// The UDP device's socket and what both sides share: one datagram received is one input
// buffer, one output buffer is sent as one datagram (or several of whole frames, when it is
// larger than a datagram holds). With Sequence set, the number at the head of each datagram
// received tells lost datagrams (a warning "tovan:udp:datagramsLost" before the next one) and
// late or repeated ones (dropped, a warning "tovan:udp:lateDatagram") apart; output datagrams
// are numbered from 0. Other warnings: ":partialSample" (a datagram's bytes past its last whole
// frame, dropped), ":shortDatagram" (too short for its sequence number), ":receiveFailed",
// ":sendFailed", ":unreadBuffer", ":noPeer" (output before any peer is known). The input side
// runs on the input pump's thread, the output side on the output pump's, open and close on the
// client's; one lock guards everything, and events are sent by the caller once it is free.
class UdpSession {
public:
    struct Totals {
        unsigned long long datagramsReceived = 0;
        unsigned long long samplesReceived = 0;
        unsigned long long datagramsLost = 0;
        unsigned long long datagramsLate = 0;
        unsigned long long datagramsSent = 0;
        unsigned long long samplesSent = 0;
        unsigned long long droppedBytes = 0;
    };

    // Binds the socket and resolves the peer; throws "tovan:udp:badOptionValue",
    // "tovan:udp:unknownHost" or "tovan:udp:couldNotBind". Returns the local port.
    unsigned int begin(const UdpSettings& settings);
    Totals end(EventBatch& events);

    double pollInterval();

    // Datagrams have no end of stream: neither side is ever done.
    bool isInputDone() const { return false; }
    // Waits at most the poll interval for a datagram when none is there, with the lock let go.
    bool isDataAvailable(EventBatch& events);
    tovanplugin::IDataBuffer* read(EventBatch& events);

    bool isOutputDone() const { return false; }
    bool isSpaceAvailable(EventBatch& events);
    bool write(tovanplugin::IDataBuffer* buffer, EventBatch& events);

private:
    using Clock = std::chrono::steady_clock;

    struct ReadyBlock {
        framing::SampleBlock samples;
        framing::BufferFacts facts;
    };

    // What the buffer of a datagram of `samples` samples says: a gap before it when datagrams
    // were lost, of a known size when the datagrams on both sides of it are of one size.
    framing::BufferFacts factsOf(std::size_t samples, Clock::time_point arrival);

    bool pollInput(EventBatch& events);
    void takeDatagram(std::size_t size, EventBatch& events);
    bool acceptSequence(const unsigned char* head, EventBatch& events);
    struct Datagram {
        std::vector<unsigned char> bytes;
        unsigned long long samples;
    };

    void queueDatagrams(const std::vector<unsigned char>& payload);
    void flushOutput(EventBatch& events);
    void message(EventBatch& events, const char* type, const char* condition,
                 const std::string& text) const;

    std::mutex mutex;
    UdpSettings settings;
    framing::SampleLayout layout;
    net::Socket socket;
    net::Address peer; // where output goes: the Peer option, else the last sender
    bool fixedPeer = false;
    bool open = false;

    std::vector<unsigned char> scratch; // one datagram as received
    std::optional<ReadyBlock> ready;
    std::optional<SequenceTracker> tracker;
    bool gapPending = false;
    unsigned long long datagramsLostPending = 0; // lost since the last buffer
    std::size_t lastDatagramSamples = 0;         // of the last datagram taken, 0: none yet

    std::unique_ptr<framing::Encoder> encoder;
    std::vector<unsigned char> encoded;
    std::deque<Datagram> outgoing; // not yet sent
    unsigned long long nextSequence = 0;
    bool warnedNoPeer = false;

    Totals totals;
};

} // namespace tovansamples
