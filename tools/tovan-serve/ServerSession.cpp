#include "ServerSession.hpp"

#include "wire/WireConverter.hpp"

#include <tovancore/InputStream.hpp>
#include <tovancore/OutputStream.hpp>
#include <tovanremote/Frames.hpp>
#include <tovanremote/SamplePayload.hpp>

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
                             unsigned int queueCounts, std::chrono::milliseconds heartbeat)
    : sessionId(id), routingId(std::move(routing)), heartbeat(heartbeat),
      events(converter, std::move(wake)),
      channel(std::make_unique<tovancore::Channel>(devicePath.c_str(), converter, events,
                                                   queueCounts, queueCounts)) {}

std::vector<tovanremote::Property>
ServerSession::init(const std::vector<tovanremote::Property>& options) {
    const OptionValues values(options);
    std::map<std::string, void*> custom;
    std::vector<tovanremote::Property> properties;
    try {
        channel->init(values.map(), custom);
    } catch (...) {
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
    return properties;
}

std::uint32_t ServerSession::open(const tovanremote::Open& request) {
    const OptionValues values(request.options);
    channel->open(values.map());
    opened = true;
    inputCredit = request.inputCredit;
    inputSequence = 0;
    outputSequence = 0;
    outputCreditOwed = 0;
    inputDoneSent = false;
    outputDoneSent = false;
    return OUTPUT_WINDOW;
}

unsigned long long ServerSession::close() {
    const unsigned long long discarded = heldOutput.size();
    heldOutput.clear();
    events.holdOutput(false);
    opened = false;
    inputCredit = 0;
    channel->close();
    return discarded;
}

unsigned int ServerSession::queuedInput() const {
    const tovancore::InputStream* const input = channel->getInputStream();
    return input != nullptr ? input->getDataAvailable() : 0;
}

void ServerSession::term() {
    opened = false;
    heldOutput.clear();
    events.holdOutput(false);
    channel->term();
}

bool ServerSession::takeOutput(std::uint64_t sequence, zmq::message_t payload) {
    if (!opened || heldOutput.size() >= OUTPUT_WINDOW) {
        return false;
    }
    if (sequence != outputSequence) {
        tovanremote::markNetworkGap(payload.data(), payload.size());
    }
    outputSequence = sequence + 1;
    heldOutput.push_back(std::move(payload));
    return true;
}

void ServerSession::grantInput(std::uint32_t buffers) {
    // A client cannot make the server hold more than a window's worth of its credit.
    constexpr std::int64_t MOST = 1 << 20;
    inputCredit = inputCredit + buffers > MOST ? MOST : inputCredit + buffers;
}

bool ServerSession::isSilentSince(Clock::time_point now) const {
    return now - lastHeard > heartbeat * tovanremote::LIVENESS_BEATS;
}

void ServerSession::serve(const Send& send) {
    sendEvents(send);
    if (!opened) {
        return;
    }
    sendInput(send);
    writeHeldOutput(send);
    sendDone(send);
}

void ServerSession::sendEvents(const Send& send) {
    for (const tovanremote::Event& event : events.take()) {
        send(MessageType::EVENT, body(tovanremote::encodeEvent(event)));
    }
}

// One buffer a read: read(1) takes one whole buffer of at least one count.
void ServerSession::sendInput(const Send& send) {
    tovancore::InputStream* const input = channel->getInputStream();
    if (input == nullptr) {
        return;
    }
    std::vector<void*> data;
    while (inputCredit > 0 && input->getDataAvailable() > 0) {
        unsigned int countRead = 0;
        input->read(1, data, countRead);
        if (data.empty()) {
            return;
        }
        for (void* datum : data) {
            const std::unique_ptr<zmq::message_t> payload(static_cast<zmq::message_t*>(datum));
            std::vector<zmq::message_t> frames;
            frames.push_back(tovanremote::frameOf(tovanremote::encodeSequence(inputSequence++)));
            frames.push_back(std::move(*payload));
            send(MessageType::DATA, std::move(frames));
            --inputCredit;
        }
        data.clear();
    }
}

// Each payload that enters the output queue earns the client a credit back.
void ServerSession::writeHeldOutput(const Send& send) {
    tovancore::OutputStream* const output = channel->getOutputStream();
    if (output == nullptr) {
        outputCreditOwed += static_cast<std::uint32_t>(heldOutput.size());
        heldOutput.clear();
    }
    events.holdOutput(!heldOutput.empty());
    while (output != nullptr && !heldOutput.empty() && output->getSpaceAvailable() > 0) {
        // The converter shares the frame's bytes; the frame itself stays here until taken.
        const std::vector<void*> one{&heldOutput.front()};
        if (output->write(one) == 0 &&
            tovanremote::PAYLOAD_HEADER_SIZE < heldOutput.front().size()) {
            break;
        }
        heldOutput.pop_front();
        ++outputCreditOwed;
    }
    if (heldOutput.empty()) {
        events.holdOutput(false);
    }
    // Credit goes back a quarter window at a time: the client keeps three quarters to send on.
    if (outputCreditOwed >= OUTPUT_WINDOW / 4 || (outputCreditOwed > 0 && heldOutput.empty())) {
        send(MessageType::CREDIT, body(tovanremote::encodeCount(outputCreditOwed)));
        outputCreditOwed = 0;
    }
}

void ServerSession::sendDone(const Send& send) {
    tovancore::InputStream* const input = channel->getInputStream();
    if (!inputDoneSent &&
        (input == nullptr || (input->isDeviceDone() && input->getDataAvailable() == 0))) {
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
