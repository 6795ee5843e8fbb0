#pragma once

#include <tovanremote/Frames.hpp>
#include <tovanremote/SamplePayload.hpp>
#include <tovanremote/WireCodec.hpp>

#include <zmq.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace remotetest {

// The bodies of a DATA message for a payload (description, then samples, as encodePayload
// writes it): the head, the sequence number and the description, and the samples. A payload too
// short for a description is all head.
inline std::vector<std::string> dataBodies(std::uint64_t sequence, const std::string& payload) {
    const std::size_t cut = std::min(payload.size(), tovanremote::PAYLOAD_HEADER_SIZE);
    return {tovanremote::encodeSequence(sequence) + payload.substr(0, cut), payload.substr(cut)};
}

// A socket that speaks the wire protocol by hand (or not at all), for tests that play one side.
// The bodies of a DATA message of several buffers in a row from sequence on, laid out by hand:
// the sequence number and each payload's description, then each payload's samples, each
// beginning at a multiple of 8 bytes.
inline std::vector<std::string> batchBodies(std::uint64_t sequence,
                                            const std::vector<std::string>& payloads) {
    std::string head = tovanremote::encodeSequence(sequence);
    std::string samples;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        if (i > 0) {
            samples.resize((samples.size() + 7) / 8 * 8, '\0');
        }
        head += payloads[i].substr(0, tovanremote::PAYLOAD_HEADER_SIZE);
        samples += payloads[i].substr(tovanremote::PAYLOAD_HEADER_SIZE);
    }
    return {head, samples};
}

class RawPeer {
public:
    RawPeer(zmq::socket_type type) : socket(context, type) { socket.set(zmq::sockopt::linger, 0); }

    void send(const std::vector<std::string>& frames) {
        sendViews(std::vector<std::string_view>(frames.begin(), frames.end()));
    }
    // The same, each frame's bytes copied once, into its message.
    void sendViews(const std::vector<std::string_view>& frames) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            zmq::message_t frame(frames[i].data(), frames[i].size());
            socket.send(frame,
                        i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
        }
    }
    // A client's message: the header of type for session, then the bodies.
    void send(tovanremote::MessageType type, std::uint64_t session,
              const std::vector<std::string>& bodies = {}) {
        std::vector<std::string> frames{tovanremote::encodeHeader(type, session)};
        frames.insert(frames.end(), bodies.begin(), bodies.end());
        send(frames);
    }

    // The next message within seconds; false when none came.
    bool receive(std::vector<std::string>& frames, double seconds) {
        frames.clear();
        zmq::pollitem_t items[] = {{socket.handle(), 0, ZMQ_POLLIN, 0}};
        zmq::poll(items, 1, std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
        std::vector<zmq::message_t> messages;
        std::size_t dropped = 0;
        if (!tovanremote::receiveMessage(socket, messages, dropped)) {
            return false;
        }
        for (const zmq::message_t& message : messages) {
            frames.emplace_back(static_cast<const char*>(message.data()), message.size());
        }
        return true;
    }

    // The next message of type within seconds (skipping heartbeats, events and credit).
    bool receiveType(tovanremote::MessageType type, std::vector<std::string>& frames,
                     double seconds, std::size_t headerAt = 0) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (receive(frames, 0.05) && frames.size() > headerAt &&
                tovanremote::decodeHeader(frames[headerAt].data(), frames[headerAt].size()).type ==
                    type) {
                return true;
            }
        }
        return false;
    }

    zmq::context_t context;
    zmq::socket_t socket;
};

} // namespace remotetest
