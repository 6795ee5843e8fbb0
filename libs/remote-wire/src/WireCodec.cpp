/*
 * Encodes and decodes the header frame and the bodies of the protocol's messages, and tells how
 * many frames a message type has and which side may send it. Each encode function chains
 * BodyWriter calls, and its decode partner makes the same reads in the same order on a BodyReader,
 * so the two must change together. Bodies carry no field names or tags; a field added on one side
 * alone shifts what follows or leaves bytes over. BodyReader::take() bounds the reads, finish()
 * refuses leftovers, and bad input leaves through refuse() as an exception.
 */
#include <tovanremote/WireCodec.hpp>

#include <bravok/BkException.hpp>

#include <cstring>

namespace tovanremote {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the wire is little-endian and numbers are copied as they are in memory");

// The way out for all bad input in this codec. It does not return, so code after a failed check
// can rely on the check.
void refuse(const std::string& what) {
    throw bravok::BkException("tovan:remote:badMessage", what.c_str());
}

namespace {

// Must be asked before a number from the wire is cast to MessageType. It tests a range, so it
// relies on HELLO and ERROR being the lowest and highest values with no gaps between them.
bool isKnownType(std::uint16_t type) {
    return type >= static_cast<std::uint16_t>(MessageType::HELLO) &&
           type <= static_cast<std::uint16_t>(MessageType::ERROR);
}

// The same kind of range test: a value type added after INTEGER is refused until this bound is
// moved.
bool isKnownValueType(std::uint32_t type) {
    return type >= static_cast<std::uint32_t>(tovandevkit::ValueType::TEXT) &&
           type <= static_cast<std::uint32_t>(tovandevkit::ValueType::INTEGER);
}

// The type of value decides how many bytes are written, so callers must pass exactly the width the
// reader expects.
template <typename T>
void append(std::string& body, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    body.append(bytes, sizeof(T));
}

// Copies instead of casting the pointer, since numbers in a body follow texts of any length and
// may lie unaligned. The caller makes sure that sizeof(T) bytes are there.
template <typename T>
T readNumber(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace

// The magic, the version, the type and the session, end to end. decodeHeader() reads them at the
// fixed offsets 4, 6 and 8 behind the magic, so the header is 16 bytes long.
std::string encodeHeader(MessageType type, std::uint64_t session) {
    std::string header(MAGIC, sizeof(MAGIC));
    append(header, PROTOCOL_VERSION);
    append(header, static_cast<std::uint16_t>(type));
    append(header, session);
    return header;
}

Header decodeHeader(const void* data, std::size_t size) {
    // The exact size is settled first, which keeps the fixed offsets below within the frame.
    if (size != HEADER_SIZE) {
        refuse("The first frame of a message is " + std::to_string(size) + " bytes, not " +
               std::to_string(HEADER_SIZE) + ".");
    }
    const unsigned char* const bytes = static_cast<const unsigned char*>(data);
    if (std::memcmp(bytes, MAGIC, sizeof(MAGIC)) != 0) {
        refuse("The message does not begin with the protocol's magic.");
    }
    // Checked before the type, so that a peer of another version is told about the version and not
    // about a type number this side does not know.
    const auto version = readNumber<std::uint16_t>(bytes + 4);
    if (version != PROTOCOL_VERSION) {
        refuse("The message is of protocol version " + std::to_string(version) +
               ", this side speaks version " + std::to_string(PROTOCOL_VERSION) + ".");
    }
    const auto type = readNumber<std::uint16_t>(bytes + 6);
    if (!isKnownType(type)) {
        refuse("The message type " + std::to_string(type) + " is not known.");
    }
    // The session is passed on as it came; comparing it with the current one is left to the
    // caller.
    return Header{static_cast<MessageType>(type), readNumber<std::uint64_t>(bytes + 8)};
}

// One frame is the header alone, two are the header and a body, and the three of DATA are the
// header, the data head and the samples. A new type counts as having a body unless it is listed
// here.
std::size_t frameCountOf(MessageType type) {
    switch (type) {
    case MessageType::CLOSE:
    case MessageType::CLOSED:
    case MessageType::TERM:
    case MessageType::TERMED:
    case MessageType::HEARTBEAT:
        return 1;
    case MessageType::DATA:
        return 3;
    default:
        return 2;
    }
}

// The list also decides the server's side: a type left out here is one that isServerMessage()
// accepts.
bool isClientMessage(MessageType type) {
    switch (type) {
    case MessageType::HELLO:
    case MessageType::INIT:
    case MessageType::OPEN:
    case MessageType::CLOSE:
    case MessageType::TERM:
    case MessageType::HEARTBEAT:
    case MessageType::DATA:
    case MessageType::CREDIT:
        return true;
    default:
        return false;
    }
}

// All that a client may not send, plus the three types that go both ways. HELLO gives false,
// HEARTBEAT gives true here and in isClientMessage().
bool isServerMessage(MessageType type) {
    return !isClientMessage(type) || type == MessageType::HEARTBEAT || type == MessageType::DATA ||
           type == MessageType::CREDIT;
}

// Each writer returns the object itself so that calls can be chained; the parameter's type fixes
// the width on the wire.
BodyWriter& BodyWriter::u8(std::uint8_t value) {
    append(body, value);
    return *this;
}
BodyWriter& BodyWriter::u16(std::uint16_t value) {
    append(body, value);
    return *this;
}
BodyWriter& BodyWriter::u32(std::uint32_t value) {
    append(body, value);
    return *this;
}
BodyWriter& BodyWriter::u64(std::uint64_t value) {
    append(body, value);
    return *this;
}

// Writes the length in 4 bytes and then the characters, without a terminator: "abc" takes 4 + 3 =
// 7 bytes.
BodyWriter& BodyWriter::text(const std::string& value) {
    // A longer text is cut, not refused: it is the device's or the user's, and the reader
    // would refuse the whole message for it.
    const std::size_t length = value.size() < MAX_TEXT ? value.size() : MAX_TEXT;
    u32(static_cast<std::uint32_t>(length));
    body.append(value, 0, length);
    return *this;
}

// Writes the count and then name, value type and text of each property. A list that is too long is
// refused before anything is appended; an empty one is written as a count of 0.
BodyWriter& BodyWriter::properties(const std::vector<Property>& list) {
    if (list.size() > MAX_PROPERTIES) {
        refuse("More than " + std::to_string(MAX_PROPERTIES) + " properties cannot be sent.");
    }
    u32(static_cast<std::uint32_t>(list.size()));
    for (const Property& property : list) {
        text(property.name).u32(static_cast<std::uint32_t>(property.type)).text(property.text);
    }
    return *this;
}

// Keeps the pointer and copies nothing, so data must outlive the reader.
BodyReader::BodyReader(const void* data, std::size_t size)
    : data(static_cast<const unsigned char*>(data)), size(size) {}

// Gives out the next count bytes and moves past them; the numbers and texts are all read through
// here.
const unsigned char* BodyReader::take(std::size_t count) {
    // offset is at most size, so the subtraction cannot wrap around, while offset + count could
    // for a huge count. With size 10 and offset 6, a read of 4 passes and one of 5 is refused.
    if (count > size - offset) {
        refuse("The message body ends early: " + std::to_string(size) + " bytes.");
    }
    const unsigned char* const at = data + offset;
    offset += count;
    return at;
}

std::uint8_t BodyReader::u8() { return readNumber<std::uint8_t>(take(1)); }
std::uint16_t BodyReader::u16() { return readNumber<std::uint16_t>(take(2)); }
std::uint32_t BodyReader::u32() { return readNumber<std::uint32_t>(take(4)); }
std::uint64_t BodyReader::u64() { return readNumber<std::uint64_t>(take(8)); }

std::string BodyReader::text() {
    const std::uint32_t length = u32();
    // The length comes from the sender, so it is limited before it is used; take() then checks
    // that so many bytes are really there.
    if (length > MAX_TEXT) {
        refuse("A text of " + std::to_string(length) + " bytes is longer than allowed.");
    }
    const unsigned char* const bytes = take(length);
    std::string value(reinterpret_cast<const char*>(bytes), length);
    // The string is built with its length and would keep a NUL, but code that reads it as a C
    // string would see it cut short.
    if (value.find('\0') != std::string::npos) {
        refuse("A text holds a NUL character.");
    }
    return value;
}

// Reads what BodyWriter::properties() wrote. No memory is reserved for the announced count: each
// property takes at least 12 bytes, so a count larger than the body holds ends in a refusal from
// take().
std::vector<Property> BodyReader::properties() {
    const std::uint32_t count = u32();
    if (count > MAX_PROPERTIES) {
        refuse("A list of " + std::to_string(count) + " properties is longer than allowed.");
    }
    std::vector<Property> list;
    for (std::uint32_t i = 0; i < count; ++i) {
        Property property;
        property.name = text();
        const std::uint32_t type = u32();
        if (!isKnownValueType(type)) {
            refuse("The value type " + std::to_string(type) + " is not known.");
        }
        property.type = static_cast<tovandevkit::ValueType>(type);
        property.text = text();
        if (property.name.empty()) {
            refuse("A property has no name.");
        }
        list.push_back(std::move(property));
    }
    return list;
}

// Belongs after the last read of a body: without it, a longer body than expected would go
// unnoticed.
void BodyReader::finish() const {
    if (offset != size) {
        refuse("The message body has " + std::to_string(size - offset) + " bytes too many.");
    }
}

// bytes() refers to the body of the temporary writer; returning std::string by value copies it
// before the writer is gone. The same holds for the one-line encoders below.
std::string encodeHello(const std::string& device, std::uint32_t heartbeatMilliseconds) {
    return BodyWriter().text(device).u32(heartbeatMilliseconds).bytes();
}
std::string encodeWelcome(bool input, bool output) {
    return BodyWriter().u8(input ? 1 : 0).u8(output ? 1 : 0).bytes();
}
// Also fits a body that is nothing but a list; encodeOpen() puts the credit after the same list.
std::string encodeProperties(const std::vector<Property>& list) {
    return BodyWriter().properties(list).bytes();
}
std::string encodeOpen(const std::vector<Property>& options, std::uint32_t inputCredit) {
    return BodyWriter().properties(options).u32(inputCredit).bytes();
}
std::string encodeCount(std::uint32_t count) { return BodyWriter().u32(count).bytes(); }
std::string encodeSequence(std::uint64_t sequence) { return BodyWriter().u64(sequence).bytes(); }

// The kind goes first because it tells the reader which fields follow. Fields that do not belong
// to the kind are not sent: a CUSTOM event with the texts "a" and "b" is 1 + 5 + 5 = 11 bytes, and
// its identifier is lost.
std::string encodeEvent(const Event& event) {
    BodyWriter writer;
    writer.u8(static_cast<std::uint8_t>(event.kind));
    switch (event.kind) {
    case EventKind::MESSAGE:
        writer.text(event.type).text(event.identifier).text(event.text);
        break;
    case EventKind::PROPERTY:
        // Sent as a list of one, to share the list's format; decodeEvent() expects exactly that.
        writer.properties({event.property});
        break;
    case EventKind::CUSTOM:
        writer.text(event.type).text(event.text);
        break;
    }
    return writer.bytes();
}

std::string encodeDone(Direction direction) {
    return BodyWriter().u8(static_cast<std::uint8_t>(direction)).bytes();
}

std::string encodeRefusal(const Refusal& refusal) {
    return BodyWriter()
        .u16(static_cast<std::uint16_t>(refusal.inReplyTo))
        .text(refusal.identifier)
        .text(refusal.text)
        .bytes();
}

Hello decodeHello(const void* data, std::size_t size) {
    BodyReader reader(data, size);
    Hello hello;
    hello.device = reader.text();
    hello.heartbeatMilliseconds = reader.u32();
    reader.finish();
    // The range is enforced on this side, not in encodeHello(): 1 and 60000 are accepted, 0 and
    // 60001 are refused.
    if (hello.heartbeatMilliseconds == 0 || hello.heartbeatMilliseconds > 60000) {
        refuse("A heartbeat of " + std::to_string(hello.heartbeatMilliseconds) +
               " ms is outside 1 ms to 60 s.");
    }
    return hello;
}

Welcome decodeWelcome(const void* data, std::size_t size) {
    BodyReader reader(data, size);
    Welcome welcome;
    // Any value but 0 counts as true, although encodeWelcome() writes just 0 or 1.
    welcome.input = reader.u8() != 0;
    welcome.output = reader.u8() != 0;
    reader.finish();
    return welcome;
}

std::vector<Property> decodeProperties(const void* data, std::size_t size) {
    BodyReader reader(data, size);
    std::vector<Property> list = reader.properties();
    reader.finish();
    return list;
}

Open decodeOpen(const void* data, std::size_t size) {
    BodyReader reader(data, size);
    Open open;
    open.options = reader.properties();
    open.inputCredit = reader.u32();
    reader.finish();
    return open;
}

// Serves each message whose body is a single 32-bit number; its meaning depends on the message
// type, which is not known here.
std::uint32_t decodeCount(const void* data, std::size_t size) {
    BodyReader reader(data, size);
    const std::uint32_t count = reader.u32();
    reader.finish();
    return count;
}

std::uint64_t decodeSequence(const void* data, std::size_t size) {
    BodyReader reader(data, size);
    const std::uint64_t sequence = reader.u64();
    reader.finish();
    return sequence;
}

// Reads the kind as a plain number and casts it after the switch, when an unknown one has already
// been refused.
Event decodeEvent(const void* data, std::size_t size) {
    BodyReader reader(data, size);
    Event event;
    const std::uint8_t kind = reader.u8();
    switch (kind) {
    case static_cast<std::uint8_t>(EventKind::MESSAGE):
        event.type = reader.text();
        event.identifier = reader.text();
        event.text = reader.text();
        break;
    case static_cast<std::uint8_t>(EventKind::PROPERTY): {
        std::vector<Property> one = reader.properties();
        // The list format allows 0 or several entries, but front() needs one and an event has room
        // for one.
        if (one.size() != 1) {
            refuse("A property event carries " + std::to_string(one.size()) + " properties.");
        }
        event.property = std::move(one.front());
        break;
    }
    case static_cast<std::uint8_t>(EventKind::CUSTOM):
        event.type = reader.text();
        event.text = reader.text();
        break;
    default:
        refuse("The event kind " + std::to_string(kind) + " is not known.");
    }
    event.kind = static_cast<EventKind>(kind);
    reader.finish();
    return event;
}

Direction decodeDone(const void* data, std::size_t size) {
    BodyReader reader(data, size);
    const std::uint8_t direction = reader.u8();
    reader.finish();
    // Checked before the cast, so callers get INPUT or OUTPUT and no other value.
    if (direction != static_cast<std::uint8_t>(Direction::INPUT) &&
        direction != static_cast<std::uint8_t>(Direction::OUTPUT)) {
        refuse("The direction " + std::to_string(direction) + " is not known.");
    }
    return static_cast<Direction>(direction);
}

Refusal decodeRefusal(const void* data, std::size_t size) {
    BodyReader reader(data, size);
    Refusal refusal;
    const std::uint16_t type = reader.u16();
    // The type being answered must be a known one, but it is not checked against what this side
    // has sent.
    if (!isKnownType(type)) {
        refuse("A refusal answers the unknown message type " + std::to_string(type) + ".");
    }
    refusal.inReplyTo = static_cast<MessageType>(type);
    refusal.identifier = reader.text();
    refusal.text = reader.text();
    reader.finish();
    return refusal;
}

} // namespace tovanremote
