/*
 * Moves datagrams between one UDP socket and the sample buffers of two pumps. On the input side,
 * pollInput receives into scratch, takeDatagram checks the sequence number and fills the single
 * ready slot, and read empties it. On the output side, write encodes a buffer into the outgoing
 * queue, which flushOutput sends as far as the socket allows. Both sides share the peer, the
 * totals and the warnings under one mutex. begin resets this state for a run, and end closes the
 * socket and reports what was left.
 */
#include "UdpSession.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/SampleBuffer.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>

namespace tovansamples {

using net::IoResult;

namespace {

// Warnings of one kind are told at most this often; the rest are added up (GroupedWarnings).
constexpr double WARNING_INTERVAL_SECONDS = 1.0;
// The input side's own poll interval, the shortest pause the library makes: isDataAvailable
// itself waits on the socket for the whole of the option's poll interval.
constexpr double INPUT_PAUSE_SECONDS = 0.00005;

[[noreturn]] void fail(const char* identifier, const std::string& message) {
    throw bravok::BkException(identifier, message.c_str());
}

// The addresses of an option's host:port, in the system's order.
std::vector<net::Address> resolved(const char* option, const std::string& text) {
    std::string host;
    unsigned int port = 0;
    if (!net::Address::split(text, host, port)) {
        fail("tovan:udp:badOptionValue", "The value '" + text + "' of the option '" + option +
                                             "' is not of the form host:port.");
    }
    std::vector<net::Address> addresses;
    std::string reason;
    if (!net::Address::resolveAll(host, port, true, addresses, reason)) {
        fail("tovan:udp:unknownHost",
             "The host '" + host + "' could not be resolved: " + reason + ".");
    }
    return addresses;
}

// The peer's first address of the bound socket's family: a socket sends to its family only.
net::Address peerFor(const std::string& text, const net::Address& local) {
    const std::vector<net::Address> addresses = resolved("Peer", text);
    // One port was parsed for the whole option, so looking at the first address is enough.
    if (addresses.front().port() == 0) {
        fail("tovan:udp:badOptionValue",
             "The port of the option 'Peer' must be from 1 to 65535: datagrams to port 0 go "
             "nowhere.");
    }
    for (const net::Address& address : addresses) {
        if (address.sameFamily(local)) {
            return address;
        }
    }
    fail("tovan:udp:badOptionValue", "The peer '" + text + "' has no address of the family of " +
                                         local.text() + ", the address of 'Bind'.");
}

std::string plural(unsigned long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

UdpSession::UdpSession() : warnings("tovan:udp", WARNING_INTERVAL_SECONDS) {}

unsigned int UdpSession::begin(const UdpSettings& newSettings) {
    // Resolving, making and binding use local variables and come before the lock, so a bad option
    // or a port in use throws with the session unchanged.
    const net::Address local = resolved("Bind", newSettings.bind).front();
    net::Address target;
    if (!newSettings.peer.empty()) {
        target = peerFor(newSettings.peer, local);
    }
    std::string reason;
    net::Socket made = net::Socket::make(net::Socket::Kind::DATAGRAM, local, reason);
    if (!made.isOpen() || !made.bind(local, reason)) {
        fail("tovan:udp:couldNotBind", "Could not bind to " + local.text() + ": " + reason + ".");
    }
    std::lock_guard<std::mutex> guard(mutex);
    settings = newSettings;
    layout = settings.layout();
    socket = std::move(made);
    peer = target;
    // Without a Peer option this is false, and pollInput then points the peer at each sender.
    fixedPeer = target.isSet();
    open = true;
    largestDatagram = local.largestDatagram();
    scratch.assign(largestDatagram + 1, 0); // one byte more: a cut is seen on every system
    ready.reset();
    tracker.reset();
    // The tracker exists only when datagrams carry a number; acceptSequence relies on that and
    // does not test for it. Four bytes give it 32 bits, eight give 64.
    if (settings.sequenceBytes() > 0) {
        tracker.emplace(settings.sequenceBytes() * 8);
    }
    gapPending = false;
    gapSizeUnknown = false;
    datagramsLostPending = 0;
    lastDatagramSamples = 0;
    encoder = std::make_unique<framing::RawEncoder>(layout);
    outgoing.clear();
    nextSequence = 0;
    warnedNoPeer = false;
    // The warnings need no reset here, since end has flushed and cleared them.
    totals = Totals();
    return socket.localAddress().port();
}

UdpSession::Totals UdpSession::end(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    // A repeated call adds no events and returns the totals of the last run, which stay until the
    // next begin.
    if (!open) {
        return totals;
    }
    // These samples are not in samplesReceived, which counts only what read handed out.
    const unsigned long long unread = ready ? ready->samples.size() : 0;
    if (unread > 0 || !outgoing.empty()) {
        message(events, "warning", "leftAtClose",
                "Closed with " + plural(unread, "sample", "samples") +
                    " received but not read, and " +
                    plural(outgoing.size(), "datagram", "datagrams") + " not sent.");
        for (const Datagram& datagram : outgoing) {
            // Includes the sequence number at the head of each datagram.
            totals.droppedBytes += datagram.bytes.size();
        }
    }
    // Without this, warnings still held back would be lost with the run.
    warnings.flushAll(events);
    ready.reset();
    outgoing.clear();
    socket.close();
    open = false;
    return totals;
}

double UdpSession::inputPollInterval() { return INPUT_PAUSE_SECONDS; }

double UdpSession::outputPollInterval() {
    std::lock_guard<std::mutex> guard(mutex);
    return settings.pollInterval;
}

// The socket ends only in end(), on the client's thread while no pump runs, so it may be
// waited on without the lock. Receives, and waits while nothing is there, until a buffer is
// ready or the poll interval is over: the socket is watched for the whole cycle, but for the
// library's shortest pause between two calls.
bool UdpSession::isDataAvailable(EventBatch& events) {
    // The deadline is fixed once for the whole call, so datagrams that give no buffer do not
    // lengthen the wait.
    Clock::time_point deadline;
    {
        std::lock_guard<std::mutex> guard(mutex);
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(settings.pollInterval));
    }
    for (;;) {
        Clock::time_point now;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Polling comes before the deadline test, so at least one receive is tried however
            // short the interval. On a closed session ready is empty and the answer is false.
            if (pollInput(events, deadline) || !open) {
                return ready.has_value();
            }
            now = Clock::now();
            if (now >= deadline) {
                return false;
            }
        }
        // The lock is free here, so the output side can go on sending during the wait. The time
        // passed is above zero, as now was just found to be before the deadline.
        socket.waitReadable(std::chrono::duration<double>(deadline - now).count());
    }
}

// A synchronous stream reads without asking isDataAvailable first: read polls too.
tovanplugin::IDataBuffer* UdpSession::read(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    // A deadline of now allows a single receive, so read does not wait for a datagram to come; it
    // returns null when that receive gives no buffer.
    if (!ready && !pollInput(events, Clock::now())) {
        return nullptr;
    }
    ReadyBlock block = std::move(*ready);
    // Moving from the value leaves the optional engaged; without the reset, pollInput would see a
    // block still ready and receive nothing more.
    ready.reset();
    totals.samplesReceived += block.samples.size();
    return framing::makeDescribedBuffer(block.samples.take(), block.facts);
}

// Receives until a datagram gives a buffer, none is waiting, or the deadline is past (after one
// receive at least): a datagram that gives no buffer is followed by the next at once.
bool UdpSession::pollInput(EventBatch& events, Clock::time_point deadline) {
    if (!open) {
        return false;
    }
    // Polls are what drives the held warnings: a summary goes out at the first poll of either side
    // after its interval.
    warnings.flushDue(events);
    // There is one slot only. While it is full nothing is received, and further datagrams wait in
    // the system's socket buffer.
    while (!ready) {
        net::Address from;
        const IoResult result = socket.receiveFrom(scratch.data(), scratch.size(), from);
        if (result.status != IoResult::Status::MOVED) {
            // A broken receive ends this poll but leaves the socket open, so the next poll tries
            // again.
            if (result.status == IoResult::Status::BROKEN) {
                warnings.warn("receiveFailed", "A receive failed: " + result.reason + ".", events);
            }
            break;
        }
        // Happens before the datagram is examined, so even one that is then dropped decides where
        // output goes.
        if (!fixedPeer) {
            peer = from;
        }
        // The second test catches a cut that was not flagged: scratch is one byte larger than the
        // largest datagram, so filling it means that more had arrived.
        if (result.truncated || result.bytes > largestDatagram) {
            dropTruncated(events);
        } else {
            takeDatagram(result.bytes, events);
        }
        // Without this test a steady flow of dropped datagrams would keep the loop going, and the
        // lock held, past the deadline.
        if (Clock::now() >= deadline) {
            break;
        }
    }
    return ready.has_value();
}

// Only the start of the datagram arrived: its samples are lost, a gap of unknown size.
void UdpSession::dropTruncated(EventBatch& events) {
    ++totals.datagramsReceived;
    // The real length is not known, so the size of the receive buffer is counted.
    totals.droppedBytes += scratch.size();
    // The tracker is not given this datagram's number, so with Sequence set the next one in order
    // also reports it as lost.
    gapPending = true;
    gapSizeUnknown = true;
    warnings.warn("truncatedDatagram",
                  "A datagram longer than the " + std::to_string(largestDatagram) +
                      " bytes a datagram of this address family holds was cut short by the "
                      "system and dropped.",
                  events);
}

bool UdpSession::isSpaceAvailable(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!open) {
        return false;
    }
    warnings.flushDue(events);
    // Datagrams that would have blocked earlier are tried again here, and new space is reported
    // only once the queue is empty. The queue therefore holds the datagrams of one buffer at most.
    flushOutput(events);
    if (!peer.isSet() && !warnedNoPeer) {
        warnedNoPeer = true;
        message(events, "warning", "noPeer",
                "No peer to send to yet: output waits for the first datagram received.");
    }
    return outgoing.empty() && peer.isSet();
}

bool UdpSession::write(tovanplugin::IDataBuffer* buffer, EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    // Tested again because the lock was free since isSpaceAvailable answered, and a synchronous
    // caller may not have asked.
    if (!open || !outgoing.empty() || !peer.isSet()) {
        return false; // the buffer stays the caller's
    }
    const tovandevkit::ISampleBuffer* const samples = tovandevkit::asSampleBuffer(buffer);
    if (samples == nullptr) {
        message(events, "warning", "unreadBuffer",
                "An output buffer of " + plural(buffer->getCount(), "sample", "samples") +
                    " was not made by a devkit module and was not sent.");
    } else {
        encoded.clear();
        encoder->encode(*samples, encoded);
        queueDatagrams(encoded);
    }
    // From here the buffer is used up, even when it could not be read as samples, and true tells
    // the caller so. The release must follow the last use of samples, which was obtained from the
    // buffer.
    buffer->release();
    flushOutput(events);
    return true;
}

void UdpSession::takeDatagram(std::size_t size, EventBatch& events) {
    // Taken before any decoding, so the time told in the buffer does not include that work.
    const Clock::time_point arrival = Clock::now();
    ++totals.datagramsReceived;
    const std::size_t head = settings.sequenceBytes();
    if (size < head) {
        warnings.warn("shortDatagram",
                      "A datagram of " + plural(size, "byte", "bytes") +
                          " was too short for its sequence number and was dropped.",
                      events);
        totals.droppedBytes += size;
        return;
    }
    // The number is judged before the payload, so a datagram without a whole frame still advances
    // the tracker.
    if (head > 0 && !acceptSequence(scratch.data(), events)) {
        totals.droppedBytes += size;
        return;
    }
    // With a 4-byte number and two int16 channels, a frame is 4 bytes: a datagram of 14 bytes
    // leaves 10, which gives 2 frames (4 samples) and a rest of 2 bytes.
    const std::size_t frameBytes = layout.frameBytes();
    const std::size_t frames = (size - head) / frameBytes;
    const std::size_t rest = (size - head) % frameBytes;
    if (rest > 0) {
        warnings.warn("partialSample",
                      "A datagram ended inside a frame: " + plural(rest, "byte", "bytes") +
                          " of an incomplete sample were dropped.",
                      events);
        totals.droppedBytes += rest;
    }
    // A pending gap is left as it is and passes to the next datagram that gives a buffer.
    if (frames == 0) {
        return;
    }
    framing::SampleBlock block(layout.type);
    // The last argument is true just when the byte orders of samples and host differ: big-endian
    // samples on a little-endian host, or the reverse.
    block.appendRaw(scratch.data() + head, frames * layout.channels,
                    layout.bigEndian == framing::hostIsLittleEndian());
    const std::size_t samples = frames * layout.channels;
    ready = ReadyBlock{std::move(block), factsOf(samples, arrival)};
}

// The one place where this device describes its input.
framing::BufferFacts UdpSession::factsOf(std::size_t samples, Clock::time_point arrival) {
    framing::BufferFacts facts;
    facts.channels = layout.channels;
    facts.arrival = arrival;
    facts.sampleRate = settings.sampleRate;
    facts.gapBefore = gapPending;
    // The loss is told in samples only when it can be worked out: 3 datagrams lost between two of
    // 256 samples make 768. Before the first buffer lastDatagramSamples is 0 and matches nothing,
    // as samples is at least 1 here. Dividing the limit by samples keeps the product from
    // overflowing.
    if (gapPending && !gapSizeUnknown && samples == lastDatagramSamples &&
        datagramsLostPending <= std::numeric_limits<std::uint64_t>::max() / samples) {
        facts.lostSamples = datagramsLostPending * samples;
    }
    // The gap now belongs to this buffer. Clearing it makes factsOf a call to make exactly once
    // for each buffer.
    gapPending = false;
    gapSizeUnknown = false;
    datagramsLostPending = 0;
    lastDatagramSamples = samples;
    return facts;
}

bool UdpSession::acceptSequence(const unsigned char* head, EventBatch& events) {
    unsigned long long number = 0;
    // Most significant byte first: the bytes 0, 0, 1, 2 give 258.
    for (unsigned int i = 0; i < settings.sequenceBytes(); ++i) {
        number = (number << 8) | head[i];
    }
    const SequenceTracker::Verdict verdict = tracker->accept(number);
    switch (verdict.kind) {
    case SequenceTracker::Verdict::Kind::LATE:
        ++totals.datagramsLate;
        warnings.warn("lateDatagram",
                      "Datagram number " + std::to_string(number) +
                          " arrived late or twice and was dropped.",
                      events);
        return false;
    case SequenceTracker::Verdict::Kind::AFTER_GAP:
        totals.datagramsLost += verdict.lost;
        // Added up rather than set, since several gaps may pass before a datagram gives a buffer.
        datagramsLostPending += verdict.lost;
        gapPending = true;
        warnings.warn("datagramsLost",
                      "Lost " + plural(verdict.lost, "datagram", "datagrams") + " before number " +
                          std::to_string(number) + ".",
                      events);
        return true;
    case SequenceTracker::Verdict::Kind::RESTART:
        ++totals.peerRestarts;
        // datagramsLost does not grow, because the distance to a fresh count says nothing of how
        // many went missing.
        gapPending = true;
        gapSizeUnknown = true;
        warnings.warn("peerRestarted",
                      "Datagram number " + std::to_string(number) + " is more than " +
                          std::to_string(SequenceTracker::LATE_WINDOW) +
                          " behind the one expected: the peer counts afresh, as after a "
                          "restart, and its datagrams are taken from here on; what was lost "
                          "before it is not known.",
                      events);
        return true;
    case SequenceTracker::Verdict::Kind::NEXT:
        break;
    }
    return true;
}

// Whole frames a datagram, each headed by its sequence number when there is one.
void UdpSession::queueDatagrams(const std::vector<unsigned char>& payload) {
    const std::size_t head = settings.sequenceBytes();
    // Over IPv4 with a 4-byte number and frames of 8 bytes, 65503 bytes remain for 8187 whole
    // frames, so each datagram carries up to 65496 bytes of payload. The minimum of one frame
    // keeps the loop's step above zero.
    const std::size_t frameBytes = layout.frameBytes();
    const std::size_t perDatagram =
        std::max<std::size_t>((largestDatagram - head) / frameBytes, 1) * frameBytes;
    // An empty payload queues nothing and uses up no number.
    for (std::size_t at = 0; at < payload.size(); at += perDatagram) {
        const std::size_t size = std::min(perDatagram, payload.size() - at);
        Datagram datagram{std::vector<unsigned char>(head), size / layout.sampleBytes()};
        // Written in the order that acceptSequence reads. With a 4-byte head only the low 32 bits
        // go out, so the number wraps to 0 after 4294967295.
        for (std::size_t i = 0; i < head; ++i) {
            datagram.bytes[i] = static_cast<unsigned char>(nextSequence >> (8 * (head - 1 - i)));
        }
        // Counted when queued, not when sent: a datagram that fails to send leaves a hole in the
        // numbers that the receiver can notice.
        ++nextSequence;
        datagram.bytes.insert(datagram.bytes.end(),
                              payload.begin() + static_cast<std::ptrdiff_t>(at),
                              payload.begin() + static_cast<std::ptrdiff_t>(at + size));
        outgoing.push_back(std::move(datagram));
    }
}

void UdpSession::flushOutput(EventBatch& events) {
    while (!outgoing.empty() && peer.isSet()) {
        const Datagram& datagram = outgoing.front();
        const IoResult result = socket.sendTo(datagram.bytes.data(), datagram.bytes.size(), peer);
        // The datagram stays at the front, so order is kept, and isSpaceAvailable tries it again.
        if (result.status == IoResult::Status::WOULD_BLOCK) {
            return;
        }
        if (result.status == IoResult::Status::MOVED) {
            ++totals.datagramsSent;
            totals.samplesSent += datagram.samples;
        } else {
            // Any other failure gives the datagram up, so that one that cannot be sent does not
            // hold back those behind it.
            warnings.warn("sendFailed",
                          "A datagram of " + plural(datagram.bytes.size(), "byte", "bytes") +
                              " to " + peer.text() + " was not sent: " + result.reason + ".",
                          events);
            totals.droppedBytes += datagram.bytes.size();
        }
        // Ends the life of what the reference datagram names, so it must come after the last use.
        outgoing.pop_front();
    }
}

void UdpSession::message(EventBatch& events, const char* type, const char* condition,
                         const std::string& text) const {
    // Goes straight to the batch, past the grouping of warnings: for messages that are rare or
    // told once a run.
    events.add(new tovandevkit::MessageRecord(type, std::string("tovan:udp:") + condition, text));
}

} // namespace tovansamples
