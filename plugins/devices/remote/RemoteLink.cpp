#include "RemoteLink.hpp"

#include <tovandevkit/CustomRecord.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/PropertyRecord.hpp>
#include <tovanremote/CurveKey.hpp>
#include <tovanremote/Frames.hpp>
#include <tovanremote/SamplePayload.hpp>

#include <bravok/BkException.hpp>

#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

namespace tovansamples {

using tovanremote::MessageType;

namespace {

std::string bodyOf(const zmq::message_t& frame) {
    return std::string(static_cast<const char*>(frame.data()), frame.size());
}

std::string secondsText(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

const char* requestName(MessageType type) {
    switch (type) {
    case MessageType::HELLO:
        return "the greeting";
    case MessageType::INIT:
        return "init";
    case MessageType::OPEN:
        return "open";
    case MessageType::CLOSE:
        return "close";
    default:
        return "term";
    }
}

} // namespace

RemoteLink::RemoteLink(const RemoteSettings& settings, tovanplugin::channel::IControl& control,
                       bool notified)
    : settings(settings), control(control), notified(notified), heartbeat(settings.heartbeat),
      dealer(context, zmq::socket_type::dealer) {
    dealer.set(zmq::sockopt::linger, 0);
    dealer.set(zmq::sockopt::maxmsgsize,
               static_cast<std::int64_t>(settings.maxMemory) < tovanremote::MAX_FRAME_BYTES
                   ? static_cast<std::int64_t>(settings.maxMemory)
                   : tovanremote::MAX_FRAME_BYTES);
    dealer.set(zmq::sockopt::sndhwm, 10000);
    dealer.set(zmq::sockopt::rcvhwm, 10000);
    dealer.set(zmq::sockopt::reconnect_ivl, 100);
    dealer.set(zmq::sockopt::ipv6, tovanremote::namesIpv6Address(settings.url) ? 1 : 0);
    dealer.set(zmq::sockopt::reconnect_ivl_max, 1000);
    if (!settings.serverKey.empty()) {
        const std::string secretKey =
            tovanremote::readKeyFile(settings.clientKey, tovanremote::KeyKind::SECRET);
        dealer.set(zmq::sockopt::curve_serverkey,
                   tovanremote::readKeyFile(settings.serverKey, tovanremote::KeyKind::PUBLIC));
        dealer.set(zmq::sockopt::curve_publickey, tovanremote::publicKeyOf(secretKey));
        dealer.set(zmq::sockopt::curve_secretkey, secretKey);
    }
    try {
        dealer.connect(settings.url);
    } catch (const zmq::error_t& error) {
        const std::string message =
            "The Url '" + settings.url + "' is no endpoint: " + error.what() + ".";
        throw bravok::BkException("tovan:remote:badUrl", message.c_str());
    }
    thread = std::thread(&RemoteLink::run, this);
}

RemoteLink::~RemoteLink() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        wake();
    }
    thread.join();
}

tovanremote::Welcome RemoteLink::hello() {
    const std::string body =
        ask(MessageType::HELLO,
            tovanremote::encodeHello(settings.device,
                                     static_cast<std::uint32_t>(settings.heartbeat * 1000.0 + 0.5)),
            MessageType::WELCOME, Seconds(settings.connectTimeout), "tovan:remote:couldNotConnect");
    const tovanremote::Welcome welcome = tovanremote::decodeWelcome(body.data(), body.size());
    inputDone = !welcome.input;
    outputDone = !welcome.output;
    return welcome;
}

std::vector<tovanremote::Property>
RemoteLink::init(const std::vector<tovanremote::Property>& options) {
    const std::string body =
        ask(MessageType::INIT, tovanremote::encodeProperties(options), MessageType::INIT_DONE,
            Seconds(settings.requestTimeout), "tovan:remote:requestTimedOut");
    return tovanremote::decodeProperties(body.data(), body.size());
}

void RemoteLink::open(const std::vector<tovanremote::Property>& options,
                      tovanplugin::channel::IDataSink* channelSink,
                      tovanplugin::channel::IDataSource* channelSource) {
    ask(MessageType::OPEN,
        tovanremote::encodeOpen(options, static_cast<std::uint32_t>(settings.window)),
        MessageType::OPENED, Seconds(settings.requestTimeout), "tovan:remote:requestTimedOut");
    {
        std::lock_guard<std::mutex> guard(streamLock);
        sink = channelSink;
        source = channelSource;
    }
    // Input that came with OPENED, and output written before open, wait for no notice.
    wake();
}

void RemoteLink::close() {
    {
        std::lock_guard<std::mutex> guard(streamLock);
        sink = nullptr;
        source = nullptr;
    }
    if (hasFailed()) {
        return;
    }
    try {
        ask(MessageType::CLOSE, std::string(), MessageType::CLOSED,
            Seconds(settings.requestTimeout), "tovan:remote:requestTimedOut");
    } catch (const bravok::BkException& error) {
        if (!hasFailed()) {
            warn(error.getIdentifier(), error.getMessage());
        }
    }
}

void RemoteLink::term() {
    {
        std::lock_guard<std::mutex> guard(streamLock);
        sink = nullptr;
        source = nullptr;
    }
    if (hasFailed()) {
        return;
    }
    try {
        ask(MessageType::TERM, std::string(), MessageType::TERMED, Seconds(settings.requestTimeout),
            "tovan:remote:requestTimedOut");
    } catch (const bravok::BkException&) {
        // A timeout has already been reported as an event; a refusal leaves nothing to do.
    }
}

// Client's thread. The request lives on this stack: the link's thread touches it only under
// lock and while it is the one in flight.
std::string RemoteLink::ask(MessageType type, std::string body, MessageType reply, Seconds timeout,
                            const char* timeoutIdentifier) {
    Request pending;
    pending.type = type;
    pending.reply = reply;
    pending.body = std::move(body);
    std::unique_lock<std::mutex> guard(lock);
    if (failed) {
        throw bravok::BkException(
            "tovan:remote:connectionLost",
            "The connection to the server is lost; the remote device is done.");
    }
    request = &pending;
    wake();
    const bool done = answered.wait_for(guard, timeout, [&] { return pending.answered || failed; });
    request = nullptr;
    if (!done) {
        guard.unlock();
        const std::string message = "No answer from " + settings.url + " to " + requestName(type) +
                                    " within " + secondsText(timeout.count()) +
                                    " s; the remote device is done.";
        fail(timeoutIdentifier, message);
        throw bravok::BkException(timeoutIdentifier, message.c_str());
    }
    if (!pending.answered) {
        throw bravok::BkException(
            "tovan:remote:connectionLost",
            "The connection to the server was lost; the remote device is done.");
    }
    if (pending.refused) {
        throw bravok::BkException(pending.refusal.identifier.c_str(), pending.refusal.text.c_str());
    }
    return pending.answer;
}

void RemoteLink::wake() { wakeSignal.wake(); }

void RemoteLink::noticeOutput() { wake(); }

void RemoteLink::noticeInputSpace() {
    if (inputWaiting.load()) {
        wake();
    }
}

bool RemoteLink::hasFailed() {
    std::lock_guard<std::mutex> guard(lock);
    return failed;
}

void RemoteLink::run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping) {
                break;
            }
        }
        wakeSignal.waitFor(dealer,
                           std::chrono::duration_cast<std::chrono::milliseconds>(pollTime()));
        if (hasFailed()) {
            sessionOpen = false;
            discardInput(nullptr);
            continue;
        }
        // Output taken before a CLOSE was asked for leaves before it.
        sendOutput();
        sendRequest();
        inputThisTurn = false;
        receiveAll();
        deliverInput();
        // Credit that has just come back is used at once.
        sendOutput();
        grantCredit(!inputThisTurn);
        keepAlive();
    }
    discardInput(nullptr);
}

// Input, requests and notices wake the link; what it must try again, it tries every millisecond:
// a message the socket did not take, and, without notices, input that found the stream full.
RemoteLink::Seconds RemoteLink::pollTime() const {
    if ((!arrived.empty() && !notified) || requestUnsent || !unsentOutput.empty()) {
        return Seconds(0.001);
    }
    return heartbeat < Seconds(0.1) ? heartbeat : Seconds(0.1);
}

// A request that the socket cannot take now (no connection yet, or one being remade) is tried
// again on the next turn, until its own timeout ends the wait.
void RemoteLink::sendRequest() {
    MessageType type;
    std::string body;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (request == nullptr || request->sent) {
            return;
        }
        type = request->type;
        body = request->body;
    }
    if (type == MessageType::CLOSE || type == MessageType::TERM) {
        sendOutput(); // what was taken before close goes first
    }
    if (!send(type, body)) {
        requestUnsent = true;
        return;
    }
    requestUnsent = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (request != nullptr) {
            request->sent = true;
        }
    }
    if (type == MessageType::OPEN) {
        discardInput("tovan:remote:inputDiscarded");
        inputCreditLeft = static_cast<std::int64_t>(settings.window);
        duplicateSaid = false;
        overMemorySaid = false;
        samplesOverMemory = 0;
        networkGapPending = false;
        inputSequence = 0;
        outputSequence = 0;
        creditOwed = 0;
        serverInputDone = false;
        dropUnsentOutput();
    } else if (type == MessageType::CLOSE || type == MessageType::TERM) {
        sessionOpen = false;
        std::size_t unsent = dropUnsentOutput();
        {
            std::lock_guard<std::mutex> guard(outputLock);
            outputOpen = false;
            unsent += outbox.size();
            outbox.clear();
        }
        if (unsent > 0) {
            warn("tovan:remote:outputDiscarded",
                 std::to_string(unsent) + " output buffers could not be sent before close.");
        }
    }
}

void RemoteLink::answer(MessageType type, const std::string& body, std::uint64_t from) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (request == nullptr || !request->sent || request->answered || request->reply != type) {
            return;
        }
        if (type == MessageType::WELCOME) {
            session = from;
            welcomed = true;
        } else if (type == MessageType::OPENED) {
            const std::uint32_t credit = tovanremote::decodeCount(body.data(), body.size());
            sessionOpen = true;
            std::lock_guard<std::mutex> output(outputLock);
            outputCredit = credit;
            outputOpen = true;
        }
        request->answer = body;
        request->answered = true;
    }
    answered.notify_all();
    if (type == MessageType::CLOSED) {
        discardInput("tovan:remote:inputDiscarded");
    }
}

void RemoteLink::receiveAll() {
    Frames frames;
    std::size_t dropped = 0;
    for (int turn = 0; turn < 1024 && tovanremote::receiveMessage(dealer, frames, dropped);
         ++turn) {
        lastHeard = Clock::now();
        try {
            if (dropped > 0) {
                tovanremote::refuse("A message from the server has too many frames.");
            }
            handle(frames);
        } catch (const bravok::BkException& error) {
            warn(error.getIdentifier(), error.getMessage());
        }
    }
}

void RemoteLink::handle(Frames& frames) {
    const tovanremote::Header header =
        tovanremote::decodeHeader(frames[0].data(), frames[0].size());
    if (!tovanremote::isServerMessage(header.type) ||
        frames.size() != tovanremote::frameCountOf(header.type)) {
        tovanremote::refuse("A message from the server has the wrong type or frames.");
    }
    // The server refuses a message it cannot read so far as to know its session with session 0.
    if (welcomed && header.session != session &&
        !(header.type == MessageType::ERROR && header.session == 0)) {
        tovanremote::refuse("A message from the server names another session.");
    }
    const std::string body = frames.size() > 1 ? bodyOf(frames[1]) : std::string();
    switch (header.type) {
    case MessageType::ERROR:
        handleRefusal(tovanremote::decodeRefusal(body.data(), body.size()), header.session);
        break;
    case MessageType::EVENT:
        sendEvent(tovanremote::decodeEvent(body.data(), body.size()));
        break;
    case MessageType::DATA:
        handleData(frames);
        break;
    case MessageType::CREDIT: {
        const std::int64_t most = 1 << 20;
        const std::uint32_t credit = tovanremote::decodeCount(body.data(), body.size());
        std::lock_guard<std::mutex> guard(outputLock);
        outputCredit = outputCredit + credit > most ? most : outputCredit + credit;
        lastCredit = Clock::now();
        break;
    }
    case MessageType::DONE:
        if (tovanremote::decodeDone(body.data(), body.size()) == tovanremote::Direction::INPUT) {
            serverInputDone = true;
        } else {
            outputDone = true;
        }
        break;
    case MessageType::HEARTBEAT:
        break;
    default:
        answer(header.type, body, header.session);
    }
}

// A refusal of session 0 that names no request (the server could not read the message so far)
// answers the request in flight: the server answers in order, and it is the one waiting.
void RemoteLink::handleRefusal(const tovanremote::Refusal& refusal, std::uint64_t from) {
    {
        std::lock_guard<std::mutex> guard(lock);
        const bool namesNoRequest = from == 0 && refusal.inReplyTo == MessageType::HEARTBEAT;
        if (request != nullptr && request->sent && !request->answered &&
            (request->type == refusal.inReplyTo || namesNoRequest)) {
            request->refused = true;
            request->refusal = refusal;
            request->answered = true;
            answered.notify_all();
            return;
        }
    }
    if (refusal.identifier == "tovan:remote:unknownSession") {
        fail("tovan:remote:connectionLost",
             "The server at " + settings.url +
                 " no longer knows this session (it restarted or ended it); the remote device is "
                 "done.");
        return;
    }
    try {
        control.sendMessageEvent(
            new tovandevkit::MessageRecord("error", refusal.identifier, refusal.text));
    } catch (...) {
        // The client's handler threw: nothing more to tell it.
    }
}

// A buffer whose number does not follow the last one's marks a gap of unknown size: the
// numbering restarts only with open, so anything else is loss. One whose number came already is
// dropped (and credited back, as the server counted it). What arrives beyond the credit granted is
// dropped, and what would hold more than MaxMemory bytes waiting for the stream too (credited
// back, its samples a gap on the next buffer kept).
void RemoteLink::handleData(Frames& frames) {
    inputThisTurn = true;
    const tovanremote::DataHead data =
        tovanremote::checkData(frames[1].data(), frames[1].size(), frames[2].size());
    for (std::size_t index = 0; index < data.entries.size(); ++index) {
        takeInput(data, index, frames);
    }
}

// One buffer of a checked DATA message, as if it had come alone. A message of one buffer hands
// its samples frame to the buffer; a buffer of several copies its samples (they are small, see
// DataBatch), unless a sender put large ones together, which share the frame.
void RemoteLink::takeInput(const tovanremote::DataHead& data, std::size_t index, Frames& frames) {
    const std::uint64_t sequence = data.sequence + index;
    const tovanremote::DataEntry& entry = data.entries[index];
    if (inputCreditLeft <= 0) {
        control.sendMessageEvent(new tovandevkit::MessageRecord(
            "error", "tovan:remote:noCredit",
            "The server sent input beyond the credit granted; a buffer was dropped."));
        return;
    }
    --inputCreditLeft;
    if (sequence < inputSequence) {
        dropDuplicate(sequence);
        return;
    }
    const std::size_t bytes = tovanremote::DATA_HEAD_SIZE + entry.bytes;
    // The first buffer waiting may hold more than MaxMemory (its head besides a frame of
    // MaxMemory): then no room is left.
    if (!arrived.empty() &&
        (arrivedBytes >= settings.maxMemory || bytes > settings.maxMemory - arrivedBytes)) {
        networkGapPending = networkGapPending || sequence != inputSequence;
        inputSequence = sequence + 1;
        dropOverMemory(entry.count, bytes);
        return;
    }
    tovandevkit::SampleBufferBase* const buffer =
        data.entries.size() == 1
            ? tovanremote::decodeEntry(
                  frames[1].data(), index, entry,
                  std::make_unique<tovanremote::MessageBytes>(std::move(frames[2])))
        : entry.bytes < tovanremote::IN_PLACE_MINIMUM_BYTES
            ? tovanremote::decodeEntry(frames[1].data(), index, entry, frames[2].data())
            : tovanremote::decodeEntry(frames[1].data(), index, entry,
                                       tovanremote::MessageBytes::sharing(frames[2]));
    if (sequence != inputSequence) {
        buffer->markGap(tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN,
                        tovandevkit::GapOrigin::NETWORK);
        warn("tovan:remote:sequenceGap", "Input buffer " + std::to_string(sequence) +
                                             " arrived where " + std::to_string(inputSequence) +
                                             " was due; the gap is marked on it.");
    } else if (networkGapPending) {
        buffer->markGap(tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN,
                        tovandevkit::GapOrigin::NETWORK);
    } else if (samplesOverMemory > 0) {
        buffer->markGap(samplesOverMemory, tovandevkit::GapOrigin::HOST_QUEUE);
    }
    samplesOverMemory = 0;
    networkGapPending = false;
    inputSequence = sequence + 1;
    duplicateSaid = false;
    arrived.push_back(buffer);
    arrivedSizes.push_back(bytes);
    arrivedBytes += bytes;
}

void RemoteLink::dropDuplicate(std::uint64_t sequence) {
    ++duplicates;
    ++creditOwed;
    if (!duplicateSaid) {
        duplicateSaid = true;
        warn("tovan:remote:duplicateInput",
             "Input buffer " + std::to_string(sequence) + " arrived again after " +
                 std::to_string(inputSequence - 1) + "; it was dropped (" +
                 std::to_string(duplicates) + " duplicates since open).");
    }
}

void RemoteLink::dropOverMemory(std::uint32_t count, std::size_t bytes) {
    samplesOverMemory += count;
    ++creditOwed;
    if (!overMemorySaid) {
        overMemorySaid = true;
        control.sendMessageEvent(new tovandevkit::MessageRecord(
            "error", "tovan:remote:memoryBudget",
            "Input of " + std::to_string(arrivedBytes + bytes) +
                " bytes would wait for the input stream, more than MaxMemory (" +
                std::to_string(settings.maxMemory) +
                " bytes); buffers are dropped until the stream takes what is there, and the "
                "next buffer kept marks the gap."));
    }
}

void RemoteLink::sendEvent(const tovanremote::Event& event) {
    try {
        switch (event.kind) {
        case tovanremote::EventKind::MESSAGE:
            control.sendMessageEvent(
                new tovandevkit::MessageRecord(event.type, event.identifier, event.text));
            break;
        case tovanremote::EventKind::PROPERTY:
            control.sendPropertyEvent(new tovandevkit::PropertyRecord(
                event.property.name, event.property.text, event.property.type));
            break;
        case tovanremote::EventKind::CUSTOM:
            control.sendCustomEvent(new tovandevkit::CustomRecord(event.type, event.text));
            break;
        }
    } catch (...) {
        // The client's handler threw on the link's thread: the event has been handed over.
    }
}

// Takes the buffers that fit; the sink takes each one whatever it answers, and one it refuses
// is a loss of the host's queue, marked on the next buffer delivered.
void RemoteLink::deliverInput() {
    std::lock_guard<std::mutex> guard(streamLock);
    inputWaiting.store(!arrived.empty());
    while (sink != nullptr && !arrived.empty() && sink->isSpaceAvailable()) {
        tovandevkit::SampleBufferBase* const buffer = arrived.front();
        arrived.pop_front();
        arrivedBytes -= arrivedSizes.front();
        arrivedSizes.pop_front();
        overMemorySaid = false;
        ++creditOwed;
        if (refusedSinceDelivery > 0) {
            buffer->markGap(refusedSinceDelivery, tovandevkit::GapOrigin::HOST_QUEUE);
        }
        const unsigned int count = buffer->getCount();
        bool taken = false;
        try {
            taken = sink->write(buffer);
        } catch (...) {
            // The client's handler threw; the buffer is the sink's all the same.
            taken = true;
        }
        if (taken) {
            refusedSinceDelivery = 0;
        } else {
            if (refusedSinceDelivery == 0) {
                warn("tovan:remote:samplesRefused",
                     "The input stream refused " + std::to_string(count) +
                         " samples; the next buffer delivered marks the gap.");
            }
            refusedSinceDelivery += count;
        }
    }
    if (arrived.empty()) {
        inputWaiting.store(false);
        if (serverInputDone) {
            inputDone = true;
        }
    }
}

bool RemoteLink::hasOutputSpace() {
    std::lock_guard<std::mutex> guard(outputLock);
    return outputOpen && outputCredit > 0;
}

RemoteLink::Seconds RemoteLink::outputPollInterval() {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(outputLock);
    return now - lastCredit < std::chrono::milliseconds(10) ? Seconds(0.0001) : Seconds(0.001);
}

// Output pump's thread. The credit is taken before the buffer is encoded; the pump is the only
// writer, so the space it saw is still there.
bool RemoteLink::takeOutput(tovanplugin::IDataBuffer* buffer) {
    {
        std::lock_guard<std::mutex> guard(outputLock);
        if (!outputOpen || outputCredit <= 0) {
            return false;
        }
        --outputCredit;
    }
    tovanremote::WirePayload payload;
    if (!encodeOutput(buffer, payload)) {
        std::lock_guard<std::mutex> guard(outputLock);
        ++outputCredit;
        return true;
    }
    // The link's thread empties the outbox before it waits again: only the first payload of an
    // empty outbox needs to wake it.
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(outputLock);
        first = outbox.empty();
        outbox.push_back(std::move(payload));
    }
    if (first) {
        wake();
    }
    return true;
}

// Takes the buffer: the payload's samples frame reads a large one's samples where they lie and
// releases it once ZeroMQ has sent them (the link's context, which ends with the link, frees every
// message first), a small one is copied and released. False, after an error event, for one that
// cannot be sent, released at once.
bool RemoteLink::encodeOutput(tovanplugin::IDataBuffer* buffer, tovanremote::WirePayload& payload) {
    const tovandevkit::ISampleBuffer* const samples = tovandevkit::asSampleBuffer(buffer);
    bool encoded = false;
    if (samples != nullptr) {
        try {
            payload =
                tovanremote::payloadTaking(buffer, *samples, tovandevkit::describeSamples(buffer));
            encoded = true;
        } catch (const bravok::BkException&) {
            encoded = false;
        }
    }
    if (!encoded) {
        buffer->release();
        control.sendMessageEvent(
            new tovandevkit::MessageRecord("error", "tovan:remote:unreadableBuffer",
                                           "An output buffer was not made by a devkit module, or "
                                           "is too large, and was not sent."));
    }
    return encoded;
}

// Link's thread: every payload taken is sent, or kept until the socket takes it, so nothing
// taken is dropped while the link lives; while one waits for the socket, no more is taken.
void RemoteLink::sendOutput() {
    for (;;) {
        if (unsentOutput.empty() && !gatherOutput()) {
            return;
        }
        if (!sendFrames(MessageType::DATA, unsentOutput)) {
            return;
        }
        unsentOutput.clear();
        unsentBuffers = 0;
    }
}

// The next DATA message into unsentOutput: the small buffers there are in a row, as one batch,
// or one large buffer; false when there is none. A buffer that does not join a batch begun waits
// for the next message.
bool RemoteLink::gatherOutput() {
    for (;;) {
        tovanremote::WirePayload payload;
        if (deferredOutput != nullptr) {
            payload = std::move(*deferredOutput);
            deferredOutput.reset();
        } else if (!nextPayload(payload)) {
            break;
        }
        if (outputBatch.fits(payload)) {
            outputBatch.add(payload, outputSequence++);
            continue;
        }
        if (outputBatch.size() > 0) {
            deferredOutput = std::make_unique<tovanremote::WirePayload>(std::move(payload));
            break;
        }
        tovanremote::setDataSequence(payload.head.data(), outputSequence++);
        unsentOutput.push_back(std::move(payload.head));
        unsentOutput.push_back(std::move(payload.samples));
        unsentBuffers = 1;
        return true;
    }
    if (outputBatch.size() == 0) {
        return false;
    }
    unsentBuffers = outputBatch.size();
    outputBatch.takeInto(unsentOutput);
    return true;
}

// What was taken and not yet sent, dropped; how many buffers.
std::size_t RemoteLink::dropUnsentOutput() {
    const std::size_t dropped = unsentBuffers + (deferredOutput != nullptr ? 1 : 0);
    unsentOutput.clear();
    unsentBuffers = 0;
    deferredOutput.reset();
    return dropped;
}

// The pump's payloads first (none when the link reads the output itself).
bool RemoteLink::nextPayload(tovanremote::WirePayload& payload) {
    {
        std::lock_guard<std::mutex> guard(outputLock);
        if (!outbox.empty()) {
            payload = std::move(outbox.front());
            outbox.pop_front();
            return true;
        }
    }
    return readOutput(payload);
}

// Takes a buffer out of the channel's data source only against credit, so that output the
// server cannot take yet stays in the client's queue and holds the client's writes back. The
// link's thread is the only reader and the only one to spend credit, so the credit it saw is
// still there once the buffer is read.
bool RemoteLink::readOutput(tovanremote::WirePayload& payload) {
    std::lock_guard<std::mutex> guard(streamLock);
    for (;;) {
        if (source == nullptr) {
            return false;
        }
        {
            std::lock_guard<std::mutex> output(outputLock);
            if (!outputOpen || outputCredit <= 0) {
                return false;
            }
        }
        tovanplugin::IDataBuffer* buffer = nullptr;
        try {
            buffer = source->read();
        } catch (...) {
            // The client's dataSent threw on the link's thread, and the stream has released the
            // buffer it had taken out: said so, and the rest waits for the next turn.
            warn("tovan:remote:outputLost",
                 "The host's data notification threw while an output buffer left its queue; the "
                 "stream released the buffer, which was not sent.");
            return false;
        }
        if (buffer == nullptr) {
            return false;
        }
        if (encodeOutput(buffer, payload)) {
            std::lock_guard<std::mutex> output(outputLock);
            --outputCredit;
            return true;
        }
    }
}

void RemoteLink::grantCredit(bool force) {
    const std::uint32_t batch =
        settings.window >= 4 ? static_cast<std::uint32_t>(settings.window / 4) : 1;
    if (!sessionOpen || creditOwed == 0 || !(force || creditOwed >= batch)) {
        return;
    }
    if (send(MessageType::CREDIT, tovanremote::encodeCount(creditOwed))) {
        inputCreditLeft += creditOwed;
        creditOwed = 0;
    }
}

bool RemoteLink::send(MessageType type, const std::string& body) {
    Frames frames;
    if (tovanremote::frameCountOf(type) > 1) {
        frames.push_back(tovanremote::frameOf(body));
    }
    return sendFrames(type, frames);
}

// body is kept when the socket cannot take the message now.
bool RemoteLink::sendFrames(MessageType type, Frames& body) {
    Frames frames;
    frames.push_back(tovanremote::frameOf(tovanremote::encodeHeader(type, session)));
    for (zmq::message_t& frame : body) {
        frames.push_back(std::move(frame));
    }
    if (!tovanremote::sendMessage(dealer, frames)) {
        // ZeroMQ takes a message whole or leaves every frame as it was.
        for (std::size_t i = 0; i < body.size(); ++i) {
            body[i] = std::move(frames[i + 1]);
        }
        return false;
    }
    lastSent = Clock::now();
    return true;
}

// While a request is in flight the server may be busy with it: its timeout rules then.
void RemoteLink::keepAlive() {
    const Clock::time_point now = Clock::now();
    if (welcomed && now - lastSent >= heartbeat) {
        send(MessageType::HEARTBEAT, std::string());
    }
    bool waiting = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        waiting = request != nullptr && request->sent && !request->answered;
    }
    if (welcomed && !waiting && now - lastHeard > heartbeat * tovanremote::LIVENESS_BEATS) {
        fail("tovan:remote:connectionLost",
             "No word from the server at " + settings.url + " for " +
                 secondsText(heartbeat.count() * tovanremote::LIVENESS_BEATS) +
                 " s; the remote device is done.");
    }
}

void RemoteLink::fail(const char* identifier, const std::string& text) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (failed) {
            return;
        }
        failed = true;
    }
    {
        std::lock_guard<std::mutex> guard(outputLock);
        outputOpen = false;
        outbox.clear();
    }
    inputDone = true;
    outputDone = true;
    answered.notify_all();
    try {
        control.sendMessageEvent(new tovandevkit::MessageRecord("error", identifier, text));
    } catch (...) {
        // The client's handler threw: the failure stands.
    }
}

// Link's thread: input that can no longer be delivered is released, and said so (why), unless
// the link has failed, which has said it already.
void RemoteLink::discardInput(const char* why) {
    unsigned long long samples = 0;
    for (tovandevkit::SampleBufferBase* const buffer : arrived) {
        samples += buffer->getCount();
        buffer->release();
    }
    const bool any = !arrived.empty();
    arrived.clear();
    arrivedSizes.clear();
    arrivedBytes = 0;
    if (any && why != nullptr) {
        warn(why, std::to_string(samples) +
                      " samples that arrived were not taken by the input stream before close.");
    }
}

void RemoteLink::warn(const char* identifier, const std::string& text) {
    try {
        control.sendMessageEvent(new tovandevkit::MessageRecord("warning", identifier, text));
    } catch (...) {
        // The client's handler threw: nothing more to tell it.
    }
}

} // namespace tovansamples
