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

constexpr std::size_t LARGEST_DATAGRAM = 65507; // what an IPv4 datagram holds

[[noreturn]] void fail(const char* identifier, const std::string& message) {
    throw bravok::BkException(identifier, message.c_str());
}

net::Address resolved(const char* option, const std::string& text) {
    std::string host;
    unsigned int port = 0;
    if (!net::Address::split(text, host, port)) {
        fail("tovan:udp:badOptionValue", "The value '" + text + "' of the option '" + option +
                                             "' is not of the form host:port.");
    }
    net::Address address;
    std::string reason;
    if (!net::Address::resolve(host, port, true, address, reason)) {
        fail("tovan:udp:unknownHost",
             "The host '" + host + "' could not be resolved: " + reason + ".");
    }
    return address;
}

std::string plural(unsigned long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

unsigned int UdpSession::begin(const UdpSettings& newSettings) {
    const net::Address local = resolved("Bind", newSettings.bind);
    net::Address target;
    if (!newSettings.peer.empty()) {
        target = resolved("Peer", newSettings.peer);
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
    fixedPeer = target.isSet();
    open = true;
    scratch.assign(LARGEST_DATAGRAM + 1, 0);
    ready.reset();
    tracker.reset();
    if (settings.sequenceBytes() > 0) {
        tracker.emplace(settings.sequenceBytes() * 8);
    }
    gapPending = false;
    datagramsLostPending = 0;
    lastDatagramSamples = 0;
    encoder = std::make_unique<framing::RawEncoder>(layout);
    outgoing.clear();
    nextSequence = 0;
    warnedNoPeer = false;
    totals = Totals();
    return socket.localAddress().port();
}

UdpSession::Totals UdpSession::end(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!open) {
        return totals;
    }
    const unsigned long long unread = ready ? ready->samples.size() : 0;
    if (unread > 0 || !outgoing.empty()) {
        message(events, "warning", "leftAtClose",
                "Closed with " + plural(unread, "sample", "samples") +
                    " received but not read, and " +
                    plural(outgoing.size(), "datagram", "datagrams") + " not sent.");
        for (const Datagram& datagram : outgoing) {
            totals.droppedBytes += datagram.bytes.size();
        }
    }
    ready.reset();
    outgoing.clear();
    socket.close();
    open = false;
    return totals;
}

double UdpSession::pollInterval() {
    std::lock_guard<std::mutex> guard(mutex);
    return settings.pollInterval;
}

// The socket ends only in end(), on the client's thread while no pump runs, so it may be
// waited on without the lock.
bool UdpSession::isDataAvailable(EventBatch& events) {
    double patience = 0.0;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (pollInput(events) || !open) {
            return ready.has_value();
        }
        patience = settings.pollInterval;
    }
    socket.waitReadable(patience); // the output side goes on meanwhile
    std::lock_guard<std::mutex> guard(mutex);
    return pollInput(events);
}

// A synchronous stream reads without asking isDataAvailable first: read polls too.
tovanplugin::IDataBuffer* UdpSession::read(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!ready && !pollInput(events)) {
        return nullptr;
    }
    ReadyBlock block = std::move(*ready);
    ready.reset();
    totals.samplesReceived += block.samples.size();
    return framing::makeDescribedBuffer(block.samples.take(), block.facts);
}

bool UdpSession::pollInput(EventBatch& events) {
    if (ready || !open) {
        return ready.has_value();
    }
    net::Address from;
    const IoResult result = socket.receiveFrom(scratch.data(), scratch.size(), from);
    if (result.status == IoResult::Status::MOVED) {
        if (!fixedPeer) {
            peer = from;
        }
        takeDatagram(result.bytes, events);
    } else if (result.status == IoResult::Status::BROKEN) {
        message(events, "warning", "receiveFailed", "A receive failed: " + result.reason + ".");
    }
    return ready.has_value();
}

bool UdpSession::isSpaceAvailable(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!open) {
        return false;
    }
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
    buffer->release();
    flushOutput(events);
    return true;
}

void UdpSession::takeDatagram(std::size_t size, EventBatch& events) {
    const Clock::time_point arrival = Clock::now();
    ++totals.datagramsReceived;
    const std::size_t head = settings.sequenceBytes();
    if (size < head) {
        message(events, "warning", "shortDatagram",
                "A datagram of " + plural(size, "byte", "bytes") +
                    " was too short for its sequence number and was dropped.");
        totals.droppedBytes += size;
        return;
    }
    if (head > 0 && !acceptSequence(scratch.data(), events)) {
        totals.droppedBytes += size;
        return;
    }
    const std::size_t frameBytes = layout.frameBytes();
    const std::size_t frames = (size - head) / frameBytes;
    const std::size_t rest = (size - head) % frameBytes;
    if (rest > 0) {
        message(events, "warning", "partialSample",
                "A datagram ended inside a frame: " + plural(rest, "byte", "bytes") +
                    " of an incomplete sample were dropped.");
        totals.droppedBytes += rest;
    }
    if (frames == 0) {
        return;
    }
    framing::SampleBlock block(layout.type);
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
    if (gapPending && samples == lastDatagramSamples &&
        datagramsLostPending <= std::numeric_limits<std::uint64_t>::max() / samples) {
        facts.lostSamples = datagramsLostPending * samples;
    }
    gapPending = false;
    datagramsLostPending = 0;
    lastDatagramSamples = samples;
    return facts;
}

bool UdpSession::acceptSequence(const unsigned char* head, EventBatch& events) {
    unsigned long long number = 0;
    for (unsigned int i = 0; i < settings.sequenceBytes(); ++i) {
        number = (number << 8) | head[i];
    }
    const SequenceTracker::Verdict verdict = tracker->accept(number);
    switch (verdict.kind) {
    case SequenceTracker::Verdict::Kind::LATE:
        ++totals.datagramsLate;
        message(events, "warning", "lateDatagram",
                "Datagram number " + std::to_string(number) +
                    " arrived late or twice and was dropped.");
        return false;
    case SequenceTracker::Verdict::Kind::AFTER_GAP:
        totals.datagramsLost += verdict.lost;
        datagramsLostPending += verdict.lost;
        gapPending = true;
        message(events, "warning", "datagramsLost",
                "Lost " + plural(verdict.lost, "datagram", "datagrams") + " before number " +
                    std::to_string(number) + ".");
        return true;
    case SequenceTracker::Verdict::Kind::NEXT:
        break;
    }
    return true;
}

// Whole frames a datagram, each headed by its sequence number when there is one.
void UdpSession::queueDatagrams(const std::vector<unsigned char>& payload) {
    const std::size_t head = settings.sequenceBytes();
    const std::size_t frameBytes = layout.frameBytes();
    const std::size_t perDatagram =
        std::max<std::size_t>((LARGEST_DATAGRAM - head) / frameBytes, 1) * frameBytes;
    for (std::size_t at = 0; at < payload.size(); at += perDatagram) {
        const std::size_t size = std::min(perDatagram, payload.size() - at);
        Datagram datagram{std::vector<unsigned char>(head), size / layout.sampleBytes()};
        for (std::size_t i = 0; i < head; ++i) {
            datagram.bytes[i] = static_cast<unsigned char>(nextSequence >> (8 * (head - 1 - i)));
        }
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
        if (result.status == IoResult::Status::WOULD_BLOCK) {
            return;
        }
        if (result.status == IoResult::Status::MOVED) {
            ++totals.datagramsSent;
            totals.samplesSent += datagram.samples;
        } else {
            message(events, "warning", "sendFailed",
                    "A datagram of " + plural(datagram.bytes.size(), "byte", "bytes") + " to " +
                        peer.text() + " was not sent: " + result.reason + ".");
            totals.droppedBytes += datagram.bytes.size();
        }
        outgoing.pop_front();
    }
}

void UdpSession::message(EventBatch& events, const char* type, const char* condition,
                         const std::string& text) const {
    events.add(new tovandevkit::MessageRecord(type, std::string("tovan:udp:") + condition, text));
}

} // namespace tovansamples
