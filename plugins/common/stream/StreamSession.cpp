#include "stream/StreamSession.hpp"

#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/PropertyRecord.hpp>
#include <tovandevkit/SampleBuffer.hpp>

#include <algorithm>
#include <sstream>
#include <variant>

namespace tovansamples::stream {

namespace {

constexpr double FIRST_RETRY_SECONDS = 0.1;
constexpr double LONGEST_RETRY_SECONDS = 5.0;

std::string secondsText(double seconds) {
    std::ostringstream text;
    text.precision(3);
    text << seconds;
    return text.str();
}

std::string plural(unsigned long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

StreamSession::StreamSession(std::string area) : area(std::move(area)) {}

void StreamSession::begin(const StreamSettings& newSettings, std::unique_ptr<LinkMaker> newMaker) {
    std::lock_guard<std::mutex> guard(mutex);
    settings = newSettings;
    maker = std::move(newMaker);
    link.reset();
    state = State::MAKING;
    retriesLeft = settings.reconnect;
    retryDelay = FIRST_RETRY_SECONDS;
    decoder = framing::makeDecoder(settings.framing, settings.layout(), settings.bufferSamples());
    decodeReport = framing::DecodeReport();
    ready.clear();
    gapPending = false;
    readerCameBack = false;
    encoder = framing::makeEncoder(settings.framing, settings.layout());
    pending.clear();
    pendingSent = 0;
    pendingSamples = 0;
    totals = Totals();
}

StreamSession::Totals StreamSession::end(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    if (state == State::IDLE) {
        return totals;
    }
    unsigned long long unread = 0;
    for (const ReadyBlock& block : ready) {
        unread += block.samples.size();
    }
    const std::size_t staged = decoder->incoming().size();
    const std::size_t unsent = pending.size() - pendingSent;
    if (unread > 0 || staged > 0 || unsent > 0) {
        message(events, "warning", "leftAtClose",
                "Closed with " + plural(unread, "sample", "samples") + " and " +
                    plural(staged, "byte", "bytes") + " received but not read, and " +
                    plural(unsent, "byte", "bytes") + " of output not sent.");
        totals.droppedBytes += staged + unsent;
    }
    ready.clear();
    decoder->incoming().clear();
    pending.clear();
    pendingSent = 0;
    link.reset();
    maker->stop();
    maker.reset();
    state = State::IDLE;
    return totals;
}

void StreamSession::finish(EventBatch& events) {
    using tovandevkit::PropertyRecord;
    const Totals ended = end(events);
    events.add(PropertyRecord::integer("SamplesReceived", ended.samplesReceived));
    events.add(PropertyRecord::integer("SamplesSent", ended.samplesSent));
    events.add(PropertyRecord::integer("MalformedLines", ended.malformedLines));
    events.add(PropertyRecord::integer("DroppedBytes", ended.droppedBytes));
    message(events, "info", "closed",
            "Closed after receiving " + std::to_string(ended.samplesReceived) + " and sending " +
                std::to_string(ended.samplesSent) + " samples.");
}

double StreamSession::pollInterval() {
    std::lock_guard<std::mutex> guard(mutex);
    return settings.pollInterval;
}

bool StreamSession::isInputDone() {
    std::lock_guard<std::mutex> guard(mutex);
    return state == State::ENDED && ready.empty() && readerCameBack;
}

bool StreamSession::isDataAvailable(EventBatch& events) {
    std::shared_ptr<ByteLink> quiet;
    double patience = 0.0;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (pollInput(events) || state != State::LINKED) {
            return !ready.empty();
        }
        quiet = link;
        patience = settings.pollInterval;
    }
    quiet->awaitInput(patience); // the output side and the device go on meanwhile
    std::lock_guard<std::mutex> guard(mutex);
    return pollInput(events);
}

// A synchronous stream reads without asking isDataAvailable first: read polls too.
tovanplugin::IDataBuffer* StreamSession::read(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    if (ready.empty() && !pollInput(events)) {
        return nullptr;
    }
    ReadyBlock block = std::move(ready.front());
    ready.pop_front();
    totals.samplesReceived += block.samples.size();
    return framing::makeDescribedBuffer(block.samples.take(), block.facts);
}

bool StreamSession::pollInput(EventBatch& events) {
    advance(events);
    if (ready.empty() && state == State::LINKED) {
        receiveInput(events);
    }
    reportDecoding(events);
    if (ready.empty() && state == State::ENDED) {
        readerCameBack = true;
    }
    return !ready.empty();
}

bool StreamSession::isOutputDone() {
    std::lock_guard<std::mutex> guard(mutex);
    return state == State::ENDED;
}

bool StreamSession::isSpaceAvailable(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    advance(events);
    if (state == State::LINKED) {
        flushOutput(events);
    }
    return state == State::LINKED && pendingSent == pending.size();
}

bool StreamSession::write(tovanplugin::IDataBuffer* buffer, EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    if (state != State::LINKED || pendingSent != pending.size()) {
        return false; // the buffer stays the caller's
    }
    const tovandevkit::ISampleBuffer* const samples = tovandevkit::asSampleBuffer(buffer);
    if (samples == nullptr) {
        message(events, "warning", "unreadBuffer",
                "An output buffer of " + plural(buffer->getCount(), "sample", "samples") +
                    " was not made by a devkit module and was not sent.");
    } else {
        pending.clear();
        pendingSent = 0;
        encoder->encode(*samples, pending);
        pendingSamples = samples->getCount();
    }
    buffer->release();
    flushOutput(events);
    return true;
}

// Moves a link that is being made, or waits out the pause before the next attempt.
void StreamSession::advance(EventBatch& events) {
    if (state == State::WAITING && Clock::now() >= retryAt) {
        maker->retry();
        state = State::MAKING;
    }
    if (state != State::MAKING) {
        return;
    }
    LinkMaker::Attempt attempt = maker->poll();
    if (attempt.link) {
        linked(std::move(attempt.link), events);
    } else if (attempt.failed) {
        lose("error", "couldNotConnect",
             "Could not connect to " + maker->target() + ": " + attempt.reason + ".", events);
    }
}

void StreamSession::linked(std::unique_ptr<ByteLink> newLink, EventBatch& events) {
    link = std::shared_ptr<ByteLink>(std::move(newLink));
    state = State::LINKED;
    retryDelay = FIRST_RETRY_SECONDS;
    message(events, "info", "connected",
            "Connected to " + link->peerName() + " (" + settings.describe() + ").");
}

// The link ended or could not be made. What was received is decoded to its end first, so no
// sample of it is lost; then the session retries after a pause that doubles each time, or ends.
void StreamSession::lose(const char* type, const char* condition, const std::string& text,
                         EventBatch& events) {
    const bool hadLink = link != nullptr;
    link.reset();
    if (hadLink) {
        decodeToEnd();
        reportDecoding(events);
        const std::size_t unsent = pending.size() - pendingSent;
        if (unsent > 0) {
            message(events, "warning", "outputLost",
                    "The link ended before " + plural(unsent, "byte", "bytes") + " of output (" +
                        plural(pendingSamples, "sample", "samples") + ") were sent.");
            totals.droppedBytes += unsent;
            pending.clear();
            pendingSent = 0;
        }
    }
    message(events, type, condition, text);
    if (retriesLeft > 0) {
        --retriesLeft;
        state = State::WAITING;
        retryAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(retryDelay));
        message(events, "info", "retrying",
                "Trying again in " + secondsText(retryDelay) + " s (" +
                    plural(retriesLeft, "more try", "more tries") + " after this one).");
        retryDelay = std::min(retryDelay * 2.0, LONGEST_RETRY_SECONDS);
        gapPending = gapPending || hadLink;
        return;
    }
    state = State::ENDED;
    if (!ready.empty()) {
        ready.back().facts.endOfStream = true; // no buffer follows it
    }
    message(events, "info", "done",
            "No further link to " + maker->target() + ": the device is done.");
}

void StreamSession::receiveInput(EventBatch& events) {
    const std::size_t wanted = decoder->wanted();
    if (wanted == 0) {
        decodeStaged();
        return;
    }
    framing::ByteQueue& incoming = decoder->incoming();
    const bool wasEmpty = incoming.empty();
    const IoResult result = link->receive(incoming.room(wanted), wanted);
    incoming.commit(result.status == IoResult::Status::MOVED ? result.bytes : 0);
    switch (result.status) {
    case IoResult::Status::MOVED:
        if (wasEmpty) {
            stagedSince = Clock::now();
        }
        decodeStaged();
        break;
    case IoResult::Status::WOULD_BLOCK:
        break;
    case IoResult::Status::ENDED:
        lose("info", "closedByPeer", "The peer " + link->peerName() + " closed the link.", events);
        break;
    case IoResult::Status::BROKEN:
        lose("error", "connectionLost",
             "The link to " + link->peerName() + " failed: " + result.reason + ".", events);
        break;
    }
}

// Cuts what is staged into ready blocks of at most one buffer each.
void StreamSession::decodeStaged() {
    const std::size_t limit = settings.bufferSamples();
    for (;;) {
        framing::SampleBlock block(settings.layout().type); // sized by the decoder, once
        if (!decoder->decodeNext(block, limit, decodeReport)) {
            return;
        }
        makeReady(std::move(block), stagedSince);
    }
}

// The one place where this device describes its input: a link lost before these samples is a
// gap of unknown size, which a message event has told as well.
void StreamSession::makeReady(framing::SampleBlock block, Clock::time_point arrival) {
    framing::BufferFacts facts;
    facts.channels = static_cast<unsigned int>(settings.channels);
    facts.arrival = arrival;
    facts.sampleRate = settings.sampleRate;
    facts.gapBefore = gapPending;
    gapPending = false;
    ready.push_back(ReadyBlock{std::move(block), facts});
}

void StreamSession::decodeToEnd() {
    decodeStaged();
    framing::SampleBlock last(settings.layout().type);
    decoder->finish(last, decodeReport);
    if (!last.empty()) {
        makeReady(std::move(last), stagedSince);
    }
}

void StreamSession::reportDecoding(EventBatch& events) {
    if (decodeReport.empty()) {
        return;
    }
    if (decodeReport.malformedLines > 0) {
        message(events, "warning", "malformedLine",
                "Skipped " +
                    plural(decodeReport.malformedLines, "malformed line", "malformed lines") +
                    ", the first: '" + decodeReport.firstMalformed + "'.");
        totals.malformedLines += decodeReport.malformedLines;
    }
    if (decodeReport.partialBytes > 0) {
        message(
            events, "warning", "partialSample",
            "The link ended inside a frame: " + plural(decodeReport.partialBytes, "byte", "bytes") +
                " of an incomplete sample were dropped.");
        totals.droppedBytes += decodeReport.partialBytes;
    }
    if (decodeReport.unterminatedLine) {
        message(events, "info", "unterminatedLine",
                "The link ended without a line end after the last line, which was read.");
    }
    decodeReport = framing::DecodeReport();
}

void StreamSession::flushOutput(EventBatch& events) {
    while (pendingSent < pending.size()) {
        const IoResult result =
            link->send(pending.data() + pendingSent, pending.size() - pendingSent);
        switch (result.status) {
        case IoResult::Status::MOVED:
            pendingSent += result.bytes;
            break;
        case IoResult::Status::WOULD_BLOCK:
            return;
        case IoResult::Status::ENDED:
        case IoResult::Status::BROKEN:
            lose("error", "connectionLost",
                 "Sending to " + link->peerName() + " failed: " + result.reason + ".", events);
            return;
        }
    }
    if (!pending.empty()) {
        totals.samplesSent += pendingSamples;
        pending.clear();
        pendingSent = 0;
        pendingSamples = 0;
    }
}

void StreamSession::message(EventBatch& events, const char* type, const char* condition,
                            const std::string& text) const {
    events.add(new tovandevkit::MessageRecord(type, area + ":" + condition, text));
}

} // namespace tovansamples::stream
