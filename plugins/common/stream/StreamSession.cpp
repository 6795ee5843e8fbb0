#include "stream/StreamSession.hpp"

#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/PropertyRecord.hpp>
#include <tovandevkit/SampleBuffer.hpp>

#include <algorithm>
#include <sstream>
#include <thread>
#include <variant>

namespace tovansamples::stream {

namespace {

constexpr double FIRST_RETRY_SECONDS = 0.1;
constexpr double LONGEST_RETRY_SECONDS = 5.0;
// A link that stood this long ends an outage: the Reconnect tries are given back in full, so
// that they count the tries of one outage, not those of the device's life.
constexpr double LASTING_LINK_SECONDS = 10.0;
// The input side's own poll interval, the shortest pause the library makes: isDataAvailable
// itself waits on the link for the whole of the option's poll interval.
constexpr double INPUT_PAUSE_SECONDS = 0.00005;
// Whole frames waiting in the decoder go out at once after this many receives, so that the
// times of a trickle of small receives into one large buffer stay few.
constexpr std::size_t MOST_RECEIVES_WAITING = 1024;

StreamSession::Clock::duration durationOf(double seconds) {
    return std::chrono::duration_cast<StreamSession::Clock::duration>(
        std::chrono::duration<double>(seconds));
}

double secondsOf(StreamSession::Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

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
    sampleType = settings.layout().type;
    decoder = framing::makeDecoder(settings.framing, settings.layout(), settings.bufferSamples());
    decodeReport = framing::DecodeReport();
    ready.clear();
    arrivals.clear();
    rateClockRunning = false;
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
    const std::size_t staged = decoder->held();
    const std::size_t unsent = pending.size() - pendingSent;
    if (unread > 0 || staged > 0 || unsent > 0) {
        message(events, "warning", "leftAtClose",
                "Closed with " + plural(unread, "sample", "samples") + " and " +
                    plural(staged, "byte", "bytes") + " received but not read, and " +
                    plural(unsent, "byte", "bytes") + " of output not sent.");
        totals.droppedBytes += staged + unsent;
    }
    ready.clear();
    decoder->drop();
    arrivals.clear();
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

double StreamSession::inputPollInterval() { return INPUT_PAUSE_SECONDS; }

double StreamSession::outputPollInterval() {
    std::lock_guard<std::mutex> guard(mutex);
    return settings.pollInterval;
}

bool StreamSession::isInputDone() {
    std::lock_guard<std::mutex> guard(mutex);
    return state == State::ENDED && ready.empty() && readerCameBack;
}

// Looks, and waits on the link (or out the pause before the next attempt) while nothing can be
// handed out, until the poll interval is over: the link is watched for the whole cycle, but for
// the library's shortest pause between two calls.
bool StreamSession::isDataAvailable(EventBatch& events) {
    Clock::time_point deadline;
    {
        std::lock_guard<std::mutex> guard(mutex);
        deadline = Clock::now() + durationOf(settings.pollInterval);
    }
    for (;;) {
        std::shared_ptr<ByteLink> quiet;
        Clock::time_point until = deadline;
        Clock::time_point now;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (pollInput(events, deadline)) {
                return true;
            }
            now = Clock::now();
            if (state == State::IDLE || state == State::ENDED || now >= deadline) {
                return false;
            }
            if (state == State::LINKED) {
                quiet = link;
                if (!ready.empty()) {
                    until =
                        std::min(until, ready.back().madeAt + durationOf(settings.endOfStreamWait));
                }
                if (decoder->hasWaiting()) {
                    until = std::min(until, waitingSince() + durationOf(settings.endOfStreamWait));
                }
            } else if (state == State::WAITING) {
                until = std::min(until, retryAt);
            }
        }
        // The output side and the device go on meanwhile.
        if (quiet) {
            quiet->awaitInput(secondsOf(until - now));
        } else {
            std::this_thread::sleep_until(until);
        }
    }
}

// A synchronous stream reads without asking isDataAvailable first: read polls too, without
// waiting.
tovanplugin::IDataBuffer* StreamSession::read(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!pollInput(events, Clock::now() + durationOf(settings.pollInterval))) {
        return nullptr;
    }
    ReadyBlock block = std::move(ready.front());
    ready.pop_front();
    totals.samplesReceived += block.samples.size();
    return framing::makeDescribedBuffer(block.samples.take(), block.facts);
}

// Receives for as long as the link has bytes, nothing can be handed out yet and the deadline is
// not past: a receive that yields no sample (blank lines, a long line in pieces) is followed by
// the next at once, not a poll later.
bool StreamSession::pollInput(EventBatch& events, Clock::time_point deadline) {
    advance(events);
    while (state == State::LINKED && !canHandOut() && receiveInput(events) &&
           Clock::now() < deadline) {
    }
    if (state == State::LINKED) {
        cutWaiting();
    }
    reportDecoding(events);
    if (ready.empty() && state == State::ENDED) {
        readerCameBack = true;
    }
    return canHandOut();
}

// The newest block is held back while its link stands, for up to EndOfStreamWait after it was
// made: should the link end meanwhile, it is the last of the stream and says so. Whole frames
// that wait in the decoder will follow it, so it is not the last.
bool StreamSession::canHandOut() const {
    if (ready.empty()) {
        return false;
    }
    return ready.size() > 1 || state != State::LINKED || decoder->hasWaiting() ||
           Clock::now() - ready.back().madeAt >= durationOf(settings.endOfStreamWait);
}

// Whole frames that wait in the decoder for their buffer to fill wait no longer than a ready
// block is held back, from the arrival of their first byte: they go out then in a block of their
// own, which is not held again. So the first sample of a buffer waits no longer than before,
// whether it fills its buffer or not, and a full buffer goes out without a copy.
void StreamSession::cutWaiting() {
    if (!decoder->hasWaiting()) {
        return;
    }
    const Clock::time_point since = waitingSince();
    if (Clock::now() - since < durationOf(settings.endOfStreamWait) &&
        arrivals.size() < MOST_RECEIVES_WAITING) {
        return;
    }
    framing::SampleBlock block(sampleType);
    if (decoder->decodeWaiting(block)) {
        makeReady(std::move(block), since);
        arrivals.forgetBefore(decoder->firstHeld());
    }
}

StreamSession::Clock::time_point StreamSession::waitingSince() const {
    return arrivals.of(decoder->firstHeld());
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
    if (state == State::LINKED) {
        turnAwayOthers(events);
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

void StreamSession::turnAwayOthers(EventBatch& events) {
    const std::vector<std::string> others = maker->turnAway();
    if (others.empty()) {
        return;
    }
    message(events, "warning", "peerTurnedAway",
            "Turned away " + plural(others.size(), "peer", "peers") + " (the first " +
                others.front() + ") while linked to " + link->peerName() +
                ": the device serves one peer at a time.");
}

void StreamSession::linked(std::unique_ptr<ByteLink> newLink, EventBatch& events) {
    link = std::shared_ptr<ByteLink>(std::move(newLink));
    state = State::LINKED;
    linkedAt = Clock::now();
    rateClockRunning = false; // a new link's times begin at its own first sample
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
    if (hadLink && Clock::now() - linkedAt >= durationOf(LASTING_LINK_SECONDS)) {
        retriesLeft = settings.reconnect;
    }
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
    maker->stop(); // a peer that comes now is refused, not left in a listening socket's backlog
    if (!ready.empty()) {
        ready.back().facts.endOfStream = true; // no buffer follows it
    }
    message(events, "info", "done",
            "No further link to " + maker->target() + ": the device is done.");
}

// True when bytes arrived (or held ones were decoded), so that another receive may bring more.
bool StreamSession::receiveInput(EventBatch& events) {
    const std::vector<framing::ByteRoom>& rooms = decoder->rooms();
    if (rooms.empty()) {
        const std::uint64_t before = decoder->firstHeld();
        const std::size_t blocks = ready.size();
        decodeStaged();
        return decoder->firstHeld() != before || ready.size() != blocks;
    }
    const std::uint64_t firstNew = decoder->received();
    const IoResult result = link->receiveInto(rooms);
    switch (result.status) {
    case IoResult::Status::MOVED:
        decoder->arrived(result.bytes);
        arrivals.note(firstNew, Clock::now());
        decodeStaged();
        return true;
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
    return false;
}

// Cuts what is held into ready blocks of at most one buffer each.
void StreamSession::decodeStaged() {
    for (;;) {
        framing::SampleBlock block(sampleType);
        if (!decoder->decodeNext(block, decodeReport)) {
            arrivals.forgetBefore(decoder->firstHeld());
            return;
        }
        makeReady(std::move(block), Clock::now());
    }
}

// The one place where this device describes its input: a link lost before these samples is a
// gap of unknown size, which a message event has told as well.
void StreamSession::makeReady(framing::SampleBlock block, Clock::time_point madeAt) {
    framing::BufferFacts facts;
    facts.channels = static_cast<unsigned int>(settings.channels);
    facts.arrival = timeOfFirstSample(block.size() / settings.channels);
    facts.sampleRate = settings.sampleRate;
    facts.gapBefore = gapPending;
    gapPending = false;
    ready.push_back(ReadyBlock{std::move(block), facts, madeAt});
}

// When the bytes of the block's first sample arrived; with a sample rate, the time that the
// rate gives from the link's first sample, so that the buffers of one receive follow each other
// rather than share its time.
StreamSession::Clock::time_point StreamSession::timeOfFirstSample(std::size_t frames) {
    const Clock::time_point arrival = arrivals.of(decoder->blockStart());
    if (settings.sampleRate <= 0.0) {
        return arrival;
    }
    if (!rateClockRunning) {
        rateClockRunning = true;
        rateOrigin = arrival;
        framesSinceOrigin = 0;
    }
    const Clock::time_point time =
        rateOrigin + durationOf(static_cast<double>(framesSinceOrigin) / settings.sampleRate);
    framesSinceOrigin += frames;
    return time;
}

void StreamSession::decodeToEnd() {
    decodeStaged();
    framing::SampleBlock last(sampleType);
    decoder->finish(last, decodeReport);
    if (!last.empty()) {
        makeReady(std::move(last), Clock::now());
    }
    arrivals.clear();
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
