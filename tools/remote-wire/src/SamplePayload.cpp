/*
 * Turns a buffer of samples and its description into one string of bytes and back. Reading goes
 * through readHead, which checks the fixed-size head against the payload's real size before a
 * sample is touched; checking, decoding and marking a gap all start there. The order of the fields
 * is kept in three places that must change together: readHead, encodePayload and the byte offsets
 * in markNetworkGap. Nothing is shared between calls, and whatever does not fit ends in refuse.
 */
#include <tovanremote/SamplePayload.hpp>

#include <tovanremote/Protocol.hpp>
#include <tovanremote/WireCodec.hpp>

#include <cstring>
#include <memory>

namespace tovanremote {

namespace {

using tovandevkit::ElementType;
using tovandevkit::GapOrigin;
using tovandevkit::SampleClock;
using tovandevkit::SampleDescription;
using tovandevkit::SampleFlag;

// Bytes per sample, or 0 for an unknown type. It takes the raw number, so that a value off the
// wire can be tested before it is cast to the enumeration.
std::size_t elementSize(std::uint32_t type) {
    switch (type) {
    case static_cast<std::uint32_t>(ElementType::FLOAT64):
        return 8;
    case static_cast<std::uint32_t>(ElementType::FLOAT32):
    case static_cast<std::uint32_t>(ElementType::INT32):
        return 4;
    case static_cast<std::uint32_t>(ElementType::INT16):
        return 2;
    default:
        return 0;
    }
}

// The fields of a payload's description, checked.
struct PayloadHead {
    ElementType type = ElementType::FLOAT64;
    std::uint32_t count = 0;
    SampleDescription description;
};

// Reads the fields in wire order, then checks them, and fills in the description only once they
// have passed.
PayloadHead readHead(const void* data, std::size_t size) {
    // Must come first: it keeps the reader inside the data, and the subtraction of the header's
    // size below from wrapping around.
    if (size < PAYLOAD_HEADER_SIZE) {
        refuse("A sample payload of " + std::to_string(size) + " bytes has no whole description.");
    }
    BodyReader reader(data, PAYLOAD_HEADER_SIZE);
    PayloadHead head;
    const std::uint32_t type = reader.u32();
    head.count = reader.u32();
    const std::uint32_t channels = reader.u32();
    const std::uint32_t flags = reader.u32();
    const std::uint32_t clock = reader.u32();
    const std::uint32_t origin = reader.u32();
    const std::uint64_t time = reader.u64();
    const std::uint64_t rateBits = reader.u64();
    const std::uint64_t lost = reader.u64();
    reader.finish();
    const std::size_t width = elementSize(type);
    if (width == 0) {
        refuse("The element type " + std::to_string(type) + " is not known.");
    }
    if (head.count > MAX_SAMPLES) {
        refuse("A buffer of " + std::to_string(head.count) + " samples is larger than allowed.");
    }
    // The size must match exactly, with neither missing nor extra bytes: three int16 samples need
    // 48 + 6 = 54. makeBuffer copies by count and relies on this.
    if (size - PAYLOAD_HEADER_SIZE != static_cast<std::size_t>(head.count) * width) {
        refuse("A sample payload of " + std::to_string(size) + " bytes does not hold " +
               std::to_string(head.count) + " samples.");
    }
    // Zero is tested first, as a remainder by zero is undefined. An empty buffer passes with any
    // other channel count.
    if (channels == 0 || head.count % channels != 0) {
        refuse("A channel count of " + std::to_string(channels) + " does not divide " +
               std::to_string(head.count) + " samples.");
    }
    // Relies on DEVICE and NETWORK being the highest values of their enumerations; one added after
    // them would be refused here.
    if (clock > static_cast<std::uint32_t>(SampleClock::DEVICE) ||
        origin > static_cast<std::uint32_t>(GapOrigin::NETWORK)) {
        refuse("A sample payload names an unknown clock or gap origin.");
    }
    head.type = static_cast<ElementType>(type);
    SampleDescription& description = head.description;
    description.channelCount = channels;
    description.firstSampleClock = static_cast<SampleClock>(clock);
    description.firstSampleTime = static_cast<std::int64_t>(time);
    // The rate travels as the double's bit pattern, so it arrives unrounded.
    std::memcpy(&description.sampleRate, &rateBits, sizeof(double));
    description.gapBefore = (flags & SampleFlag::GAP_BEFORE) != 0;
    description.gapOrigin = static_cast<GapOrigin>(origin);
    description.lostCount = lost;
    description.endOfStream = (flags & SampleFlag::END_OF_STREAM) != 0;
    description.deviceOverflow = (flags & SampleFlag::DEVICE_OVERFLOW) != 0;
    return head;
}

// T must be the type that head.type names, or the copied length would differ from the one checked.
// Copying by bytes needs no alignment of the samples within the payload.
template <typename T>
tovandevkit::SampleBufferBase* makeBuffer(const PayloadHead& head, const unsigned char* samples) {
    auto* const buffer = new tovandevkit::SampleBuffer<T>(static_cast<std::size_t>(head.count));
    if (head.count > 0) {
        std::memcpy(buffer->data(), samples, head.count * sizeof(T));
    }
    buffer->setDescription(head.description);
    return buffer;
}

} // namespace

// Writes the fields in the order readHead takes them, then the samples. The channel count is
// written as given: 0, or one that does not divide the count, is refused on reading.
std::string encodePayload(const tovandevkit::ISampleBuffer& buffer,
                          const SampleDescription& description) {
    const std::uint32_t type = static_cast<std::uint32_t>(buffer.getElementType());
    const std::size_t width = elementSize(type);
    const std::uint32_t count = buffer.getCount();
    if (width == 0 || count > MAX_SAMPLES) {
        refuse("A buffer of " + std::to_string(count) + " samples of element type " +
               std::to_string(type) + " cannot be sent.");
    }
    std::uint64_t rateBits = 0;
    std::memcpy(&rateBits, &description.sampleRate, sizeof(double));
    const unsigned int flags = (description.gapBefore ? SampleFlag::GAP_BEFORE : 0u) |
                               (description.endOfStream ? SampleFlag::END_OF_STREAM : 0u) |
                               (description.deviceOverflow ? SampleFlag::DEVICE_OVERFLOW : 0u);
    std::string payload = BodyWriter()
                              .u32(type)
                              .u32(count)
                              .u32(description.channelCount)
                              .u32(flags)
                              .u32(static_cast<std::uint32_t>(description.firstSampleClock))
                              .u32(static_cast<std::uint32_t>(description.gapOrigin))
                              .u64(static_cast<std::uint64_t>(description.firstSampleTime))
                              .u64(rateBits)
                              .u64(description.lostCount)
                              .bytes();
    // The sample bytes are appended as they lie in memory, after the 48 bytes of the head.
    payload.append(static_cast<const char*>(buffer.getSamples()), count * width);
    return payload;
}

void checkPayload(const void* data, std::size_t size) { static_cast<void>(readHead(data, size)); }

// The samples begin right after the head; readHead has already proved that their length fits the
// type chosen here.
tovandevkit::SampleBufferBase* decodePayload(const void* data, std::size_t size) {
    const PayloadHead head = readHead(data, size);
    const unsigned char* const samples =
        static_cast<const unsigned char*>(data) + PAYLOAD_HEADER_SIZE;
    switch (head.type) {
    case ElementType::FLOAT64:
        return makeBuffer<double>(head, samples);
    case ElementType::FLOAT32:
        return makeBuffer<float>(head, samples);
    case ElementType::INT32:
        return makeBuffer<std::int32_t>(head, samples);
    case ElementType::INT16:
        return makeBuffer<std::int16_t>(head, samples);
    }
    // No type that readHead accepts gets this far; it ends the path on which the switch returned
    // nothing.
    refuse("The element type is not known.");
}

} // namespace tovanremote

namespace tovanremote {

// Changes three fields in place and leaves the samples and the rest of the head untouched. A
// payload that readHead refuses is left unchanged.
void markNetworkGap(std::string& payload) {
    const PayloadHead head = readHead(payload.data(), payload.size());
    SampleDescription description = head.description;
    description.gapBefore = true;
    description.gapOrigin = GapOrigin::NETWORK;
    description.lostCount = SampleDescription::LOST_COUNT_UNKNOWN;
    // The flags are built anew from the description, so an end of stream or an overflow already
    // marked survives beside the gap.
    const unsigned int flags = (description.gapBefore ? SampleFlag::GAP_BEFORE : 0u) |
                               (description.endOfStream ? SampleFlag::END_OF_STREAM : 0u) |
                               (description.deviceOverflow ? SampleFlag::DEVICE_OVERFLOW : 0u);
    const std::uint32_t origin = static_cast<std::uint32_t>(description.gapOrigin);
    const std::uint64_t lost = description.lostCount;
    // Offsets in the head: flags are the fourth 4-byte field (12), the origin the sixth (20); the
    // lost count follows six such fields and two of 8 bytes (24 + 16 = 40).
    std::memcpy(&payload[12], &flags, 4);
    std::memcpy(&payload[20], &origin, 4);
    std::memcpy(&payload[40], &lost, 8);
}

} // namespace tovanremote
