#pragma once

#include "EventBatch.hpp"
#include "GroupedWarnings.hpp"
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
// larger than a datagram holds: 65 507 bytes over IPv4, 65 527 over IPv6). With Sequence set,
// the number at the head of each datagram received tells lost datagrams (a warning
// "tovan:udp:datagramsLost" before the next one) and late or repeated ones (at most
// SequenceTracker::LATE_WINDOW behind: dropped, a warning "tovan:udp:lateDatagram") apart; a
// number further behind is a peer that restarted its count (a warning ":peerRestarted", and a
// gap of unknown size before its buffer); output datagrams are numbered from 0. Other warnings:
// ":truncatedDatagram" (longer than its family's datagrams hold, cut by the system: dropped, a
// gap of unknown size), ":partialSample" (a datagram's bytes past its last whole frame,
// dropped), ":shortDatagram" (too short for its sequence number), ":receiveFailed",
// ":sendFailed", ":unreadBuffer", ":noPeer" (output before any peer is known). The warnings of
// datagrams come at most once a second of each kind, the rest added up (GroupedWarnings). The
// input side runs on the input pump's thread, the output side on the output pump's, open and
// close on the client's; one lock guards everything, and events are sent by the caller once it
// is free.
class UdpSession {
public:
    struct Totals {
        unsigned long long datagramsReceived = 0;
        unsigned long long samplesReceived = 0;
        unsigned long long datagramsLost = 0;
        unsigned long long datagramsLate = 0;
        unsigned long long peerRestarts = 0;
        unsigned long long datagramsSent = 0;
        unsigned long long samplesSent = 0;
        unsigned long long droppedBytes = 0;
    };

    UdpSession();

    // Binds the socket and resolves the peer (its first address of Bind's family); throws
    // "tovan:udp:badOptionValue" (also for a peer's port 0), "tovan:udp:unknownHost" or
    // "tovan:udp:couldNotBind". Returns the local port.
    unsigned int begin(const UdpSettings& settings);
    Totals end(EventBatch& events);

    // The input side's is the library's shortest pause: isDataAvailable waits itself.
    double inputPollInterval();
    double outputPollInterval();

    // Datagrams have no end of stream: neither side is ever done.
    bool isInputDone() const { return false; }
    // Waits, with the lock let go, until a datagram gives a buffer or the poll interval is over.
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

    bool pollInput(EventBatch& events, Clock::time_point deadline);
    void dropTruncated(EventBatch& events);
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

    std::size_t largestDatagram = 0;    // of the socket's address family
    std::vector<unsigned char> scratch; // one datagram as received
    std::optional<ReadyBlock> ready;
    std::optional<SequenceTracker> tracker;
    bool gapPending = false;
    bool gapSizeUnknown = false;                 // a restart or a cut datagram is in the gap
    unsigned long long datagramsLostPending = 0; // lost since the last buffer
    std::size_t lastDatagramSamples = 0;         // of the last datagram taken, 0: none yet

    std::unique_ptr<framing::Encoder> encoder;
    std::vector<unsigned char> encoded;
    std::deque<Datagram> outgoing; // not yet sent
    unsigned long long nextSequence = 0;
    bool warnedNoPeer = false;
    GroupedWarnings warnings;

    Totals totals;
};

} // namespace tovansamples
