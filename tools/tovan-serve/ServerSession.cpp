/*
 * Runs one client's device channel over the wire: its lifecycle, and the flow of samples both ways
 * under credit and memory limits. init, open and close check the stage through expect, and serve
 * then moves data one turn at a time. Input goes from the input stream through pendingInput into a
 * batch or a message of its own, and stays counted in inputInFlight until it is credited and let
 * go. Output goes from takeOutput into heldOutput and on to the output stream, earning credit
 * back. Both directions draw on one SessionMemory, so each reserve needs its matching release.
 */
#include "ServerSession.hpp"

#include "wire/WireConverter.hpp"

#include <tovancore/InputStream.hpp>
#include <tovancore/OutputStream.hpp>
#include <tovanremote/Frames.hpp>
#include <tovanremote/SamplePayload.hpp>

#include <bravok/BkException.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace tovanserve {

using tovanremote::MessageType;

namespace {

// Option values as the wire converter reads them; they live for the call.
class OptionValues {
public:
    explicit OptionValues(const std::vector<tovanremote::Property>& options) {
        for (const tovanremote::Property& option : options) {
            // Each value has its own allocation, so the pointers in byName stay good while the
            // vector grows. If a name comes twice, the later value is in the map and the earlier
            // is still freed.
            values.push_back(std::make_unique<WireValue>(WireValue{option.type, option.text}));
            byName[option.name] = values.back().get();
        }
    }
    const std::map<std::string, void*>& map() const { return byName; }

private:
    std::vector<std::unique_ptr<WireValue>> values;
    std::map<std::string, void*> byName;
};

std::vector<zmq::message_t> body(const std::string& bytes) {
    std::vector<zmq::message_t> frames;
    frames.push_back(tovanremote::frameOf(bytes));
    return frames;
}

} // namespace

ServerSession::ServerSession(std::uint64_t id, std::string routing, const std::string& devicePath,
                             tovancore::Converter& converter, std::function<void()> wake,
                             unsigned int queueCounts, std::chrono::milliseconds heartbeat,
                             MemoryBudget& budget, std::size_t memoryLimit)
    : sessionId(id), routingId(std::move(routing)), heartbeat(heartbeat),
      events(converter, std::move(wake)), memory(budget, memoryLimit),
      channel(std::make_unique<tovancore::Channel>(devicePath.c_str(), converter, events,
                                                   queueCounts, queueCounts)) {}

// The channel ends (term) before the memory it held is given back.
ServerSession::~ServerSession() { channel.reset(); }

void ServerSession::expect(Stage wanted, const char* request) const {
    if (stage == wanted) {
        return;
    }
    const char* const now = stage == Stage::MADE    ? "before init"
                            : stage == Stage::READY ? "after init"
                            : stage == Stage::OPEN  ? "while the device is open"
                                                    : "after term";
    const std::string message = std::string("The request ") + request + " came " + now +
                                ", out of the order init, open, close, term.";
    throw bravok::BkException("tovan:remote:outOfOrder", message.c_str());
}

std::vector<tovanremote::Property>
ServerSession::init(const std::vector<tovanremote::Property>& options) {
    expect(Stage::MADE, "init");
    const OptionValues values(options);
    std::map<std::string, void*> custom;
    std::vector<tovanremote::Property> properties;
    try {
        channel->init(values.map(), custom);
    } catch (...) {
        // Values the channel put into custom before it threw are owned here and would leak.
        for (auto& property : custom) {
            delete static_cast<WireValue*>(property.second);
        }
        throw;
    }
    for (auto& property : custom) {
        const std::unique_ptr<WireValue> value(static_cast<WireValue*>(property.second));
        if (value != nullptr) {
            properties.push_back(tovanremote::Property{property.first, value->type, value->text});
        }
    }
    // Reached only when channel->init returned: after a throw the stage is still MADE, so init may
    // be asked again.
    stage = Stage::READY;
    return properties;
}

std::uint32_t ServerSession::open(const tovanremote::Open& request) {
    expect(Stage::READY, "open");
    const OptionValues values(request.options);
    channel->open(values.map());
    stage = Stage::OPEN;
    opened = true;
    // A request for 2,000,000 buffers is cut to 1,048,576. The counters below start afresh because
    // sequence numbers and done messages belong to one open.
    inputCredit = request.inputCredit < MOST_INPUT_CREDIT ? request.inputCredit : MOST_INPUT_CREDIT;
    inputSequence = 0;
    outputSequence = 0;
    outputCreditOwed = 0;
    inputDoneSent = false;
    outputDoneSent = false;
    return OUTPUT_WINDOW;
}

unsigned long long ServerSession::close() {
    expect(Stage::OPEN, "close");
    // Counted before the queue is emptied. The state here is settled before channel->close, so the
    // session already counts as closed if that throws.
    const unsigned long long discarded = heldOutput.size();
    releaseHeldOutput();
    opened = false;
    stage = Stage::READY;
    inputCredit = 0;
    // The client drops what it has not delivered by close: nothing sent before is owed back.
    releaseInFlight(inputInFlight.size());
    pendingInput.clear();
    waitingForMemory = false;
    channel->close();
    return discarded;
}

void ServerSession::releaseHeldOutput() {
    heldOutput.clear();
    memory.release(heldOutputBytes);
    heldOutputBytes = 0;
    events.holdOutput(false);
}

void ServerSession::releaseInFlight(std::size_t buffers) {
    for (; buffers > 0 && !inputInFlight.empty(); --buffers) {
        memory.release(inputInFlight.front().bytes);
        inputInFlight.pop_front();
    }
    creditedInFlight = std::min(creditedInFlight, inputInFlight.size());
}

// What the client credited back and ZeroMQ has let go: ZeroMQ sends in order, so the oldest
// frames go first.
void ServerSession::releaseCreditedInFlight() {
    // Stops at the first entry ZeroMQ still holds. With three credited entries whose flags read
    // true, false, true, one is released and creditedInFlight goes from 3 to 2; the third waits
    // behind the second.
    while (creditedInFlight > 0 && !inputInFlight.empty() &&
           inputInFlight.front().gone->load(std::memory_order_acquire)) {
        memory.release(inputInFlight.front().bytes);
        inputInFlight.pop_front();
        --creditedInFlight;
    }
}

unsigned int ServerSession::queuedInput() const {
    const tovancore::InputStream* const input = channel->getInputStream();
    return input != nullptr ? input->getDataAvailable() : 0;
}

// Does not call expect, so it may come at any stage. The stage becomes TERMED before channel->term
// runs, so later init, open and close are refused even if that throws.
void ServerSession::term() {
    opened = false;
    stage = Stage::TERMED;
    releaseHeldOutput();
    releaseInFlight(inputInFlight.size());
    pendingInput.clear();
    channel->term();
}

bool ServerSession::takeOutput(std::uint64_t sequence, tovanremote::WirePayload payload,
                               std::string& why) {
    if (!opened || heldOutput.size() >= OUTPUT_WINDOW) {
        why = "noCredit";
        return false;
    }
    // A refusal leaves outputSequence as it was, so when the client sends its next number, that
    // payload is marked as following a gap.
    if (!memory.reserve(payload.size())) {
        why = "memoryBudget";
        return false;
    }
    heldOutputBytes += payload.size();
    // If 5 is expected and 7 arrives, the payload is marked and 8 is expected next.
    if (sequence != outputSequence) {
        tovanremote::markDataGap(payload.head.data(), payload.head.size(), payload.samples.size());
    }
    outputSequence = sequence + 1;
    heldOutput.push_back(std::move(payload));
    return true;
}

// Each buffer credited back has entered the client's queue: it is no longer held on the way, once
// ZeroMQ has let its frame go too.
void ServerSession::grantInput(std::uint32_t buffers) {
    // Credit for more buffers than are in flight is cut to their number, so a surplus cannot
    // release buffers sent later.
    creditedInFlight = std::min<std::size_t>(creditedInFlight + buffers, inputInFlight.size());
    releaseCreditedInFlight();
    // The sum is 64 bits wide and cannot wrap before the cap: 1,048,570 plus 10 gives 1,048,576.
    inputCredit =
        inputCredit + buffers > MOST_INPUT_CREDIT ? MOST_INPUT_CREDIT : inputCredit + buffers;
}

bool ServerSession::isSilentSince(Clock::time_point now) const {
    return now - lastHeard > heartbeat * tovanremote::LIVENESS_BEATS;
}

// Events leave even when the session is not open. Credited memory is released before sendInput so
// that this turn's input can use it, and done messages come last so that they follow the data sent
// in this turn.
void ServerSession::serve(const Send& send) {
    sendEvents(send);
    if (!opened) {
        return;
    }
    releaseCreditedInFlight();
    sendInput(send);
    writeHeldOutput(send);
    sendDone(send);
}

void ServerSession::sendEvents(const Send& send) {
    for (const tovanremote::Event& event : events.take()) {
        send(MessageType::EVENT, body(tovanremote::encodeEvent(event)));
    }
}

// One buffer a read: read(1) takes one whole buffer of at least one count. A buffer the memory
// cannot take waits here, and the rest in the device's queue, bounded in counts. Small buffers
// read in a row leave as one message, once no more is read this turn.
void ServerSession::sendInput(const Send& send) {
    tovancore::InputStream* const input = channel->getInputStream();
    if (input == nullptr) {
        return;
    }
    std::vector<void*> data;
    // The order of the conditions matters: waiting buffers go out first, and the device is read
    // again only when none is left, so what waits is limited to one read.
    while (inputCredit > 0 && sendPendingInput(send) && input->getDataAvailable() > 0) {
        unsigned int countRead = 0;
        input->read(1, data, countRead);
        if (data.empty()) {
            break;
        }
        for (void* datum : data) {
            pendingInput.emplace_back(static_cast<tovanremote::WirePayload*>(datum));
        }
        data.clear();
    }
    sendInputBatch(send);
}

void ServerSession::sendInputBatch(const Send& send) {
    if (inputBatch.size() == 0) {
        return;
    }
    std::vector<zmq::message_t> frames;
    inputBatch.takeInto(frames);
    // The last frame holds the batch's samples, and the inputInFlight entries of the batch share
    // its flag. The reset makes the next batch start a flag of its own.
    frames.back() = trackedFrame(std::move(frames.back()), batchGone);
    batchGone.reset();
    send(MessageType::DATA, std::move(frames));
}

// True when nothing waits any more.
bool ServerSession::sendPendingInput(const Send& send) {
    while (!pendingInput.empty()) {
        if (inputCredit <= 0) {
            return false;
        }
        const std::size_t bytes = pendingInput.front()->size();
        // Such a buffer could never be reserved and would block those behind it for good.
        if (!memory.canEverHold(bytes)) {
            pendingInput.pop_front();
            events.postMessage("error", "tovan:remote:memoryBudget",
                               "An input buffer of " + std::to_string(bytes) +
                                   " bytes is larger than the server's whole memory budget; it "
                                   "was dropped.");
            continue;
        }
        if (!memory.reserve(bytes)) {
            // waitingForMemory stays set across turns until a reserve succeeds or the session
            // closes, so one wait gives one message. The event leaves at the next sendEvents, as
            // this turn's has already run.
            if (!waitingForMemory) {
                waitingForMemory = true;
                memoryWaitBegun = true;
                events.postMessage("warning", "tovan:remote:memoryBudget",
                                   "The server holds " + std::to_string(memory.inUse()) +
                                       " bytes for this session on the way to the client; input "
                                       "waits in the device's queue until the client credits "
                                       "it back.");
            }
            return false;
        }
        waitingForMemory = false;
        tovanremote::WirePayload& payload = *pendingInput.front();
        // Taken after the reserve, so a buffer that waits and is tried again does not use up two
        // numbers.
        const std::uint64_t sequence = inputSequence++;
        if (inputBatch.fits(payload)) {
            if (!batchGone) {
                batchGone = std::make_shared<std::atomic<bool>>(false);
            }
            // One entry for each buffer, since credit comes back in buffers: three small ones in a
            // batch make one message, three entries and three credits spent.
            inputInFlight.push_back(InFlight{bytes, batchGone});
            inputBatch.add(payload, sequence);
        } else {
            // What was gathered before it leaves first.
            sendInputBatch(send);
            const FrameGone gone = std::make_shared<std::atomic<bool>>(false);
            inputInFlight.push_back(InFlight{bytes, gone});
            tovanremote::setDataSequence(payload.head.data(), sequence);
            std::vector<zmq::message_t> frames;
            frames.push_back(std::move(payload.head));
            frames.push_back(trackedFrame(std::move(payload.samples), gone));
            send(MessageType::DATA, std::move(frames));
        }
        pendingInput.pop_front();
        --inputCredit;
    }
    return true;
}

// Each payload that enters the output queue earns the client a credit back.
void ServerSession::writeHeldOutput(const Send& send) {
    tovancore::OutputStream* const output = channel->getOutputStream();
    if (output == nullptr) {
        // With no output stream nothing can take the payloads: they are dropped but still
        // credited, so the client does not stall.
        outputCreditOwed += static_cast<std::uint32_t>(heldOutput.size());
        releaseHeldOutput();
    }
    events.holdOutput(!heldOutput.empty());
    while (output != nullptr && !heldOutput.empty() && output->getSpaceAvailable() > 0) {
        // The converter shares the frame's bytes; the frame itself stays here until taken.
        const std::vector<void*> one{&heldOutput.front()};
        // On zero the payload stays for a later turn. One without samples is exempt: zero is no
        // sign of refusal there, and keeping it would block the queue.
        if (output->write(one) == 0 && heldOutput.front().samples.size() > 0) {
            break;
        }
        const std::size_t bytes = heldOutput.front().size();
        heldOutput.pop_front();
        heldOutputBytes -= bytes;
        memory.release(bytes);
        ++outputCreditOwed;
    }
    if (heldOutput.empty()) {
        events.holdOutput(false);
    }
    // Credit goes back a quarter window at a time: the client keeps three quarters to send on.
    if (outputCreditOwed >= OUTPUT_WINDOW / 4 || (outputCreditOwed > 0 && heldOutput.empty())) {
        // With a window of 64, 10 owed while some payloads are still held wait until 16 are owed.
        // Once nothing is held the 10 go at once, so a client out of credit is not left waiting.
        send(MessageType::CREDIT, body(tovanremote::encodeCount(outputCreditOwed)));
        outputCreditOwed = 0;
    }
}

// Each direction is reported once per open, as open clears both flags. A missing stream counts as
// done at once.
void ServerSession::sendDone(const Send& send) {
    tovancore::InputStream* const input = channel->getInputStream();
    // Input read but waiting for memory is still to come: done follows it.
    if (!inputDoneSent && pendingInput.empty() &&
        (input == nullptr || (input->isDeviceDone() && input->getDataAvailable() == 0))) {
        // The device may be done while buffers still sit in its queue for lack of credit, so the
        // queue must be empty too.
        inputDoneSent = true;
        send(MessageType::DONE, body(tovanremote::encodeDone(tovanremote::Direction::INPUT)));
    }
    tovancore::OutputStream* const output = channel->getOutputStream();
    if (!outputDoneSent && (output == nullptr || output->isDeviceDone())) {
        outputDoneSent = true;
        send(MessageType::DONE, body(tovanremote::encodeDone(tovanremote::Direction::OUTPUT)));
    }
}

} // namespace tovanserve
