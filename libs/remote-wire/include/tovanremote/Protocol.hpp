#pragma once

#include <cstddef>
#include <cstdint>

// The wire protocol between tovan-serve and the remote device plug-in, over ZeroMQ.
//
// Every message has a first frame of HEADER_SIZE bytes: the magic "TVRW", the protocol version
// (little-endian 16 bits), the message type (16 bits) and the session (64 bits; 0 before the
// server has given one). A message of a type that carries a body has exactly one more frame, or
// two for DATA (the head: the sequence number and the samples' description; then the samples
// alone, see SamplePayload.hpp). All numbers are little-endian. Version 2 carries the samples in
// a frame of their own (version 1 sent them after the description, in one frame), so that
// neither side copies them into or out of a message. A reader refuses a message whose magic,
// version, type, frame count or body does not match with tovanremote::WireError, before anything of
// it reaches a device.
//
// The client (a DEALER socket) says HELLO naming a device the server hosts; the server (a ROUTER
// socket) answers WELCOME with the session and which directions the device serves. INIT, OPEN,
// CLOSE and TERM then follow the channel's lifecycle, each answered by its reply or by ERROR.
// Data is sent only against credit: the receiver grants buffers (OPEN grants the server input
// credit, OPENED the client output credit), and CREDIT grants more once a buffer has entered the
// receiving channel's queue. So a slow reader stops the sender instead of any queue dropping.
// Both sides send HEARTBEAT while idle; a side that hears nothing for LIVENESS_BEATS heartbeats
// takes the other for gone.
namespace tovanremote {

constexpr char MAGIC[4] = {'T', 'V', 'R', 'W'};
constexpr std::uint16_t PROTOCOL_VERSION = 2;
constexpr std::size_t HEADER_SIZE = 16;

enum class MessageType : std::uint16_t {
    HELLO = 1,      // client: device name, heartbeat in milliseconds
    WELCOME = 2,    // server: input served, output served
    INIT = 3,       // client: options
    INIT_DONE = 4,  // server: custom properties
    OPEN = 5,       // client: options, input credit
    OPENED = 6,     // server: output credit
    CLOSE = 7,      // client
    CLOSED = 8,     // server
    TERM = 9,       // client
    TERMED = 10,    // server
    HEARTBEAT = 11, // either
    DATA = 12,      // either: sequence number and description, samples
    CREDIT = 13,    // either: buffers granted
    EVENT = 14,     // server: a device event
    DONE = 15,      // server: a direction of the device is done
    ERROR = 16,     // server: the request refused, identifier, text
};

// The largest number of samples in one buffer, and the largest text, that a reader accepts.
constexpr std::uint32_t MAX_SAMPLES = 1u << 24;
constexpr std::uint32_t MAX_TEXT = 1u << 16;
constexpr std::uint32_t MAX_PROPERTIES = 1024;
// The largest message frame either side accepts (ZMQ_MAXMSGSIZE): a full buffer of 64-bit
// samples and its description.
constexpr std::int64_t MAX_FRAME_BYTES = static_cast<std::int64_t>(MAX_SAMPLES) * 8 + 4096;
// Silent heartbeats after which the other side is taken for gone.
constexpr unsigned int LIVENESS_BEATS = 3;

} // namespace tovanremote
