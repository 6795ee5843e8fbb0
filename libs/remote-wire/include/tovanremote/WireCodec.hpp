#pragma once

#include <tovanremote/Protocol.hpp>

#include <tovandevkit/contract.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tovanremote {

// Every decoder below throws bravok::BkException "tovan:remote:badMessage" with one sentence
// saying what is wrong: a frame too short or too long, an unknown type, a text or list too long.

struct Header {
    MessageType type = MessageType::HEARTBEAT;
    std::uint64_t session = 0;
};

// A named value as it travels: an option, a custom property or a property event.
struct Property {
    std::string name;
    tovandevkit::ValueType type = tovandevkit::ValueType::TEXT;
    std::string text;
};

enum class EventKind : std::uint8_t { MESSAGE = 1, PROPERTY = 2, CUSTOM = 3 };

// A device event as it travels. MESSAGE: type, identifier, text. PROPERTY: the property.
// CUSTOM: type, text.
struct Event {
    EventKind kind = EventKind::MESSAGE;
    std::string type;
    std::string identifier;
    std::string text;
    Property property;
};

enum class Direction : std::uint8_t { INPUT = 1, OUTPUT = 2 };

struct Refusal {
    MessageType inReplyTo = MessageType::HELLO;
    std::string identifier;
    std::string text;
};

std::string encodeHeader(MessageType type, std::uint64_t session);
Header decodeHeader(const void* data, std::size_t size);
// The frames, the header's included, that a message of type has: 1, 2 or 3.
std::size_t frameCountOf(MessageType type);
// Whether a client may send it, and whether a server may.
bool isClientMessage(MessageType type);
bool isServerMessage(MessageType type);

// Appends little-endian numbers and length-prefixed texts to a body.
class BodyWriter {
public:
    BodyWriter& u8(std::uint8_t value);
    BodyWriter& u16(std::uint16_t value);
    BodyWriter& u32(std::uint32_t value);
    BodyWriter& u64(std::uint64_t value);
    BodyWriter& text(const std::string& value);
    BodyWriter& properties(const std::vector<Property>& list);
    const std::string& bytes() const { return body; }

private:
    std::string body;
};

// Reads what BodyWriter wrote, every read bounded by the body's size; finish() refuses bytes
// left over.
class BodyReader {
public:
    BodyReader(const void* data, std::size_t size);
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string text();
    std::vector<Property> properties();
    void finish() const;

private:
    const unsigned char* take(std::size_t count);

    const unsigned char* data;
    std::size_t size;
    std::size_t offset = 0;
};

[[noreturn]] void refuse(const std::string& what);

std::string encodeHello(const std::string& device, std::uint32_t heartbeatMilliseconds);
std::string encodeWelcome(bool input, bool output);
std::string encodeProperties(const std::vector<Property>& list);
std::string encodeOpen(const std::vector<Property>& options, std::uint32_t inputCredit);
std::string encodeCount(std::uint32_t count); // OPENED, CREDIT
std::string encodeSequence(std::uint64_t sequence);
std::string encodeEvent(const Event& event);
std::string encodeDone(Direction direction);
std::string encodeRefusal(const Refusal& refusal);

struct Hello {
    std::string device;
    std::uint32_t heartbeatMilliseconds = 0;
};
struct Welcome {
    bool input = false;
    bool output = false;
};
struct Open {
    std::vector<Property> options;
    std::uint32_t inputCredit = 0;
};

Hello decodeHello(const void* data, std::size_t size);
Welcome decodeWelcome(const void* data, std::size_t size);
std::vector<Property> decodeProperties(const void* data, std::size_t size);
Open decodeOpen(const void* data, std::size_t size);
std::uint32_t decodeCount(const void* data, std::size_t size);
std::uint64_t decodeSequence(const void* data, std::size_t size);
Event decodeEvent(const void* data, std::size_t size);
Direction decodeDone(const void* data, std::size_t size);
Refusal decodeRefusal(const void* data, std::size_t size);

} // namespace tovanremote
