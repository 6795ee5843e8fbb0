/*
 * Turns sample buffers into bytes for the wire and back, in two layouts: a payload, where one
 * description is followed directly by its samples, and a data message, whose head holds a sequence
 * number and one description per buffer while the samples lie in a block of their own. Encoding
 * sizes a buffer with payloadSizeOf(), which refuses what cannot be sent, and writes its fields
 * with writeDescription(). Decoding checks the fields in readDescription() before a buffer is
 * made, then either copies the samples or keeps the received bytes and reads them in place. For a
 * data message, checkData() first works out where each buffer's samples lie, and decodeEntry()
 * depends on those entries. Marking a gap rewrites three fields of an encoded description and
 * leaves the samples alone.
 */
#include <tovanremote/SamplePayload.hpp>

#include <tovanremote/Protocol.hpp>
#include <tovanremote/WireCodec.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace tovanremote {

namespace {

using tovandevkit::ElementType;
using tovandevkit::GapOrigin;
using tovandevkit::SampleClock;
using tovandevkit::SampleDescription;
using tovandevkit::SampleFlag;

// Takes the raw number, not the enum, because it is asked about types straight from the wire. 0
// stands for an unknown type, and callers must test for it or have the description checked
// afterwards.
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

// A description (PAYLOAD_HEADER_SIZE bytes) and the size of the samples that come with it.
PayloadHead readDescription(const void* data, std::size_t samplesSize) {
    // The reads below must follow the order in which writeDescription() puts the fields: six
    // numbers of 4 bytes and three of 8, 48 in all. finish() refuses if PAYLOAD_HEADER_SIZE is
    // larger than what was read.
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
    // The limit is checked before the count is multiplied by the width.
    if (head.count > MAX_SAMPLES) {
        refuse("A buffer of " + std::to_string(head.count) + " samples is larger than allowed.");
    }
    // The size must match exactly: 100 samples of FLOAT32 need 400 bytes, and 399 or 401 are
    // refused. makeBuffer() relies on this when it copies count * sizeof(T) bytes without a check
    // of its own.
    if (samplesSize != static_cast<std::size_t>(head.count) * width) {
        refuse("Samples of " + std::to_string(samplesSize) + " bytes are not " +
               std::to_string(head.count) + " samples.");
    }
    // Zero is tested first, since the remainder by zero is undefined. An empty buffer passes with
    // any other channel count, as 0 % channels is 0; 6 samples pass with 2 channels but not with
    // 4.
    if (channels == 0 || head.count % channels != 0) {
        refuse("A channel count of " + std::to_string(channels) + " does not divide " +
               std::to_string(head.count) + " samples.");
    }
    // Both numbers are cast to their enums further down, so a value above the last known one has
    // to stop here. They are unsigned, so an upper bound is enough.
    if (clock > static_cast<std::uint32_t>(SampleClock::DEVICE) ||
        origin > static_cast<std::uint32_t>(GapOrigin::NETWORK)) {
        refuse("A sample payload names an unknown clock or gap origin.");
    }
    head.type = static_cast<ElementType>(type);
    SampleDescription& description = head.description;
    description.channelCount = channels;
    description.firstSampleClock = static_cast<SampleClock>(clock);
    description.firstSampleTime = static_cast<std::int64_t>(time);
    // The rate travels as the bit pattern of a double inside a 64-bit number; memcpy moves the
    // bits without converting the value.
    std::memcpy(&description.sampleRate, &rateBits, sizeof(double));
    // Flag bits other than these three are ignored, so a sender that sets more of them is not
    // refused.
    description.gapBefore = (flags & SampleFlag::GAP_BEFORE) != 0;
    description.gapOrigin = static_cast<GapOrigin>(origin);
    description.lostCount = lost;
    description.endOfStream = (flags & SampleFlag::END_OF_STREAM) != 0;
    description.deviceOverflow = (flags & SampleFlag::DEVICE_OVERFLOW) != 0;
    return head;
}

// For a payload in one piece: whatever follows the description counts as samples. The size is
// tested first because the subtraction would wrap around to a huge number for a shorter payload.
PayloadHead readHead(const void* data, std::size_t size) {
    if (size < PAYLOAD_HEADER_SIZE) {
        refuse("A sample payload of " + std::to_string(size) + " bytes has no whole description.");
    }
    return readDescription(data, size - PAYLOAD_HEADER_SIZE);
}

// Makes a buffer that owns a copy of the samples, so the received bytes may go away afterwards. T
// must be the type that head.type names, as bufferOf() and copyOf() ensure. The samples may lie
// unaligned, since they are copied as bytes.
template <typename T>
tovandevkit::SampleBufferBase* makeBuffer(const PayloadHead& head, const unsigned char* samples) {
    auto* const buffer = new tovandevkit::SampleBuffer<T>(static_cast<std::size_t>(head.count));
    if (head.count > 0) {
        std::memcpy(buffer->data(), samples, head.count * sizeof(T));
    }
    buffer->setDescription(head.description);
    return buffer;
}

// What every buffer over received bytes answers, whatever its element type.
class BytesHolder {
public:
    // The bytes, when they are the samples and nothing else.
    virtual const PayloadBytes* samplesOnly() const = 0;

protected:
    // Protected and not virtual: a buffer cannot be deleted through this base, it ends through
    // release().
    ~BytesHolder() = default;
};

// A buffer whose samples are read where the received bytes hold them, offset bytes in: it keeps
// the bytes until its release(), which deletes both in the module that made it.
template <typename T>
class PayloadBuffer final : public tovandevkit::SampleBufferBase, public BytesHolder {
public:
    // The caller has checked that count samples lie at offset within bytes and that they are
    // aligned for T.
    PayloadBuffer(const PayloadHead& head, std::unique_ptr<PayloadBytes> bytes, std::size_t offset)
        : bytes(std::move(bytes)), offset(offset), count(head.count) {
        setDescription(head.description);
    }
    // Null when a description or another buffer's samples share the bytes. 100 doubles at offset 0
    // of 800 bytes qualify; the same samples behind a description do not, as their offset is not
    // 0.
    const PayloadBytes* samplesOnly() const override {
        return offset == 0 && bytes->size() == count * sizeof(T) ? bytes.get() : nullptr;
    }

    unsigned int getSampleCount() const override { return count; }
    // The object must have come from new, and neither it nor a pointer from getSamples() may be
    // used afterwards.
    void release() override { delete this; }
    tovandevkit::ElementType getElementType() const override {
        return tovandevkit::ElementTypeOf<T>::value;
    }
    const void* getSamples() const override {
        return static_cast<const unsigned char*>(bytes->data()) + offset;
    }

private:
    ~PayloadBuffer() override = default; // ended by release() only

    const std::unique_ptr<PayloadBytes> bytes;
    const std::size_t offset;
    const unsigned int count;
};

// In place when kept (the bytes that count for the minimum) is large enough and the samples lie
// aligned, else a copy.
template <typename T>
tovandevkit::SampleBufferBase* bufferOver(const PayloadHead& head,
                                          std::unique_ptr<PayloadBytes> bytes, std::size_t offset,
                                          std::size_t kept) {
    // Taken before bytes is moved from. On the copying path bytes is freed when this function
    // returns, after makeBuffer() has read from it.
    const unsigned char* const samples = static_cast<const unsigned char*>(bytes->data()) + offset;
    // Reading a T through a misaligned pointer is undefined, hence the copy. Samples at an address
    // 4 past a multiple of 8 can stay in place as FLOAT32, but FLOAT64 is copied where double
    // needs 8-byte alignment.
    if (kept < IN_PLACE_MINIMUM_BYTES ||
        reinterpret_cast<std::uintptr_t>(samples) % alignof(T) != 0) {
        return makeBuffer<T>(head, samples);
    }
    return new PayloadBuffer<T>(head, std::move(bytes), offset);
}

// Picks the C++ type for the element type found at run time and passes the ownership of bytes on.
// A new element type needs a case here, in copyOf() and in elementSize().
tovandevkit::SampleBufferBase* bufferOf(const PayloadHead& head,
                                        std::unique_ptr<PayloadBytes> bytes, std::size_t offset,
                                        std::size_t kept) {
    switch (head.type) {
    case ElementType::FLOAT64:
        return bufferOver<double>(head, std::move(bytes), offset, kept);
    case ElementType::FLOAT32:
        return bufferOver<float>(head, std::move(bytes), offset, kept);
    case ElementType::INT32:
        return bufferOver<std::int32_t>(head, std::move(bytes), offset, kept);
    case ElementType::INT16:
        return bufferOver<std::int16_t>(head, std::move(bytes), offset, kept);
    }
    // readDescription() has already refused other types. As refuse() does not return, the function
    // needs no return value here.
    refuse("The element type is not known.");
}

// The counterpart of bufferOf() for samples that the caller keeps: the result does not refer to
// them.
tovandevkit::SampleBufferBase* copyOf(const PayloadHead& head, const unsigned char* samples) {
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
    refuse("The element type is not known.");
}

// Copies the number out, because a description may start at an address that is not aligned for T.
template <typename T>
T readNumberAt(const void* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(bytes) + offset, sizeof(T));
    return value;
}

// Where markNetworkGap() rewrites a head in place: the flags, the gap's origin and the count
// lost, after the element type, the sample count, the channel count and (for the origin) the
// clock, each of 4 bytes, and (for the count lost) the first sample's time and the rate, of 8.
constexpr std::size_t FLAGS_OFFSET = 12;
// Five numbers of 4 bytes come before it: 5 * 4 = 20.
constexpr std::size_t GAP_ORIGIN_OFFSET = 20;
// Six numbers of 4 bytes and two of 8 come before it: 24 + 16 = 40. A change to the order in
// writeDescription() must be repeated in these three offsets and in readDescription().
constexpr std::size_t LOST_COUNT_OFFSET = 40;

// The reverse of the three flag tests in readDescription(); a flag added to one has to be added to
// the other.
std::uint32_t flagsOf(const SampleDescription& description) {
    return (description.gapBefore ? SampleFlag::GAP_BEFORE : 0u) |
           (description.endOfStream ? SampleFlag::END_OF_STREAM : 0u) |
           (description.deviceOverflow ? SampleFlag::DEVICE_OVERFLOW : 0u);
}

// Writes value and moves the caller's pointer past it, so successive calls lay fields end to end.
// T decides how many bytes are written, which is why writeDescription() casts its arguments to the
// width on the wire.
template <typename T>
void put(unsigned char*& at, T value) {
    std::memcpy(at, &value, sizeof(T));
    at += sizeof(T);
}

// Element type and count come from the buffer, everything else from description, so a caller can
// send a buffer with a description that differs from the buffer's own. There must be room for 48
// bytes at the pointer.
void writeDescription(const tovandevkit::ISampleBuffer& buffer,
                      const SampleDescription& description, unsigned char* at) {
    std::uint64_t rateBits = 0;
    std::memcpy(&rateBits, &description.sampleRate, sizeof(double));
    put(at, static_cast<std::uint32_t>(buffer.getElementType()));
    put(at, static_cast<std::uint32_t>(buffer.getCount()));
    put(at, static_cast<std::uint32_t>(description.channelCount));
    put(at, flagsOf(description));
    put(at, static_cast<std::uint32_t>(description.firstSampleClock));
    put(at, static_cast<std::uint32_t>(description.gapOrigin));
    put(at, static_cast<std::uint64_t>(description.firstSampleTime));
    put(at, rateBits);
    put(at, static_cast<std::uint64_t>(description.lostCount));
}

// Marks a checked description (payload) as following a network gap of unknown size.
void markGapOn(void* payload, const PayloadHead& head) {
    // Works on a copy of the decoded fields, so end of stream and device overflow stay set when
    // the flags are written again. The origin and lost count of an earlier gap are replaced.
    SampleDescription description = head.description;
    description.gapBefore = true;
    description.gapOrigin = GapOrigin::NETWORK;
    description.lostCount = SampleDescription::LOST_COUNT_UNKNOWN;
    const std::uint32_t flags = flagsOf(description);
    const std::uint32_t origin = static_cast<std::uint32_t>(description.gapOrigin);
    const std::uint64_t lost = description.lostCount;
    unsigned char* const bytes = static_cast<unsigned char*>(payload);
    std::memcpy(bytes + FLAGS_OFFSET, &flags, sizeof flags);
    std::memcpy(bytes + GAP_ORIGIN_OFFSET, &origin, sizeof origin);
    std::memcpy(bytes + LOST_COUNT_OFFSET, &lost, sizeof lost);
}

} // namespace

// Also serves as the check that a buffer can be sent: the encoders call it before they write a
// byte. An empty buffer is allowed and takes just the description.
std::size_t payloadSizeOf(const tovandevkit::ISampleBuffer& buffer) {
    const std::uint32_t type = static_cast<std::uint32_t>(buffer.getElementType());
    const std::size_t width = elementSize(type);
    const std::uint32_t count = buffer.getCount();
    if (width == 0 || count > MAX_SAMPLES) {
        refuse("A buffer of " + std::to_string(count) + " samples of element type " +
               std::to_string(type) + " cannot be sent.");
    }
    return PAYLOAD_HEADER_SIZE + count * width;
}

// The caller provides payloadSizeOf(buffer) bytes at bytes. Nothing is written when the buffer is
// refused.
void encodePayloadInto(const tovandevkit::ISampleBuffer& buffer,
                       const SampleDescription& description, void* bytes) {
    const std::size_t size = payloadSizeOf(buffer);
    unsigned char* const at = static_cast<unsigned char*>(bytes);
    writeDescription(buffer, description, at);
    // An empty buffer is not asked for its samples.
    if (size > PAYLOAD_HEADER_SIZE) {
        std::memcpy(at + PAYLOAD_HEADER_SIZE, buffer.getSamples(), size - PAYLOAD_HEADER_SIZE);
    }
}

std::string encodePayload(const tovandevkit::ISampleBuffer& buffer,
                          const SampleDescription& description) {
    std::string payload(payloadSizeOf(buffer), '\0');
    encodePayloadInto(buffer, description, &payload[0]);
    return payload;
}

// Runs the checks of a decode without making a buffer: it returns quietly or throws.
void checkPayload(const void* data, std::size_t size) { static_cast<void>(readHead(data, size)); }

// Copies the samples, so data stays the caller's and may be reused after the call.
tovandevkit::SampleBufferBase* decodePayload(const void* data, std::size_t size) {
    return copyOf(readHead(data, size),
                  static_cast<const unsigned char*>(data) + PAYLOAD_HEADER_SIZE);
}

tovandevkit::SampleBufferBase* decodePayload(std::unique_ptr<PayloadBytes> bytes) {
    const PayloadHead head = readHead(bytes->data(), bytes->size());
    // Read before the call below: there bytes is moved into a parameter, and the order in which
    // arguments are evaluated is not fixed. The whole size, description included, counts for the
    // in-place minimum.
    const std::size_t size = bytes->size();
    return bufferOf(head, std::move(bytes), PAYLOAD_HEADER_SIZE, size);
}

// The payload is checked in full before it is changed, so a refused one stays as it was.
void markNetworkGap(void* payload, std::size_t size) {
    markGapOn(payload, readHead(payload, size));
}

// The size of the separate samples block for one buffer: 100 samples of INT16 give 200. Throws for
// a buffer that cannot be sent, as payloadSizeOf() does.
std::size_t sampleBytesOf(const tovandevkit::ISampleBuffer& buffer) {
    return payloadSizeOf(buffer) - PAYLOAD_HEADER_SIZE;
}

// Writes 8 bytes of sequence and then the description, 56 bytes in all; the samples are left for
// the caller to send.
void encodeDataHead(std::uint64_t sequence, const tovandevkit::ISampleBuffer& buffer,
                    const SampleDescription& description, void* head) {
    // Called just for its refusal; the size itself is not needed.
    static_cast<void>(payloadSizeOf(buffer));
    unsigned char* at = static_cast<unsigned char*>(head);
    put(at, sequence);
    writeDescription(buffer, description, at);
}

std::string encodeDataHead(std::uint64_t sequence, const tovandevkit::ISampleBuffer& buffer,
                           const SampleDescription& description) {
    std::string head(DATA_HEAD_SIZE, '\0');
    encodeDataHead(sequence, buffer, description, &head[0]);
    return head;
}

// The sequence is the first field of the head, so it can be replaced in a finished head without
// encoding the description again.
void setDataSequence(void* head, std::uint64_t sequence) {
    std::memcpy(head, &sequence, sizeof(sequence));
}

// Finds and checks the samples of each buffer in a data message. Offsets are not sent: both sides
// have to derive them from the sizes with alignedSamplesOffset().
DataHead checkData(const void* head, std::size_t headSize, std::size_t samplesSize) {
    // The lower bound comes first, so that headSize - 8 cannot wrap around. With descriptions of
    // 48 bytes, a head of 104 holds (104 - 8) / 48 = 2 of them, and one of 100 is refused.
    if (headSize < DATA_HEAD_SIZE || (headSize - 8) % PAYLOAD_HEADER_SIZE != 0 ||
        (headSize - 8) / PAYLOAD_HEADER_SIZE > MAX_BATCH_BUFFERS) {
        refuse("The head of a data message is " + std::to_string(headSize) +
               " bytes, not 8 and 1 to " + std::to_string(MAX_BATCH_BUFFERS) + " descriptions of " +
               std::to_string(PAYLOAD_HEADER_SIZE) + ".");
    }
    const unsigned char* const bytes = static_cast<const unsigned char*>(head);
    DataHead data;
    std::memcpy(&data.sequence, bytes, sizeof(data.sequence));
    const std::size_t buffers = (headSize - 8) / PAYLOAD_HEADER_SIZE;
    data.entries.reserve(buffers);
    // Where the samples of the previous buffer end. If the first buffer has 10 samples of INT16,
    // end becomes 20 and the second starts at alignedSamplesOffset(20).
    std::size_t end = 0;
    for (std::size_t index = 0; index < buffers; ++index) {
        const unsigned char* const description = bytes + 8 + index * PAYLOAD_HEADER_SIZE;
        DataEntry entry;
        entry.offset = index == 0 ? 0 : alignedSamplesOffset(end);
        // The width of the element type: the description is checked against it below.
        entry.count = readNumberAt<std::uint32_t>(description, 4);
        const std::size_t width = elementSize(readNumberAt<std::uint32_t>(description, 0));
        entry.bytes = static_cast<std::size_t>(entry.count) * width;
        // Written as a subtraction after the offset is known to be in range, so no sum can
        // overflow. An unknown element type has width 0 and passes here, but readDescription()
        // refuses it next.
        if (entry.offset > samplesSize || entry.bytes > samplesSize - entry.offset) {
            refuse("A data message's samples of " + std::to_string(samplesSize) +
                   " bytes do not hold its " + std::to_string(buffers) + " buffers.");
        }
        static_cast<void>(readDescription(description, entry.bytes));
        end = entry.offset + entry.bytes;
        data.entries.push_back(entry);
    }
    // Bytes after the last buffer are refused too, so the descriptions account for the whole
    // block.
    if (end != samplesSize) {
        refuse("A data message's samples of " + std::to_string(samplesSize) +
               " bytes are not those of its " + std::to_string(buffers) + " buffers.");
    }
    return data;
}

// entry must be the one checkData() returned for this index of this head: entry.offset is used
// here without being compared to the size of samples.
tovandevkit::SampleBufferBase* decodeEntry(const void* head, std::size_t index,
                                           const DataEntry& entry, const void* samples) {
    const PayloadHead described = readDescription(
        static_cast<const unsigned char*>(head) + 8 + index * PAYLOAD_HEADER_SIZE, entry.bytes);
    return copyOf(described, static_cast<const unsigned char*>(samples) + entry.offset);
}

// Takes over frame whichever way it returns, so a message of several buffers needs a PayloadBytes
// for each call. A buffer made in place keeps the frame until its release().
tovandevkit::SampleBufferBase* decodeEntry(const void* head, std::size_t index,
                                           const DataEntry& entry,
                                           std::unique_ptr<PayloadBytes> frame) {
    const PayloadHead described = readDescription(
        static_cast<const unsigned char*>(head) + 8 + index * PAYLOAD_HEADER_SIZE, entry.bytes);
    if (entry.bytes < IN_PLACE_MINIMUM_BYTES) {
        return copyOf(described, static_cast<const unsigned char*>(frame->data()) + entry.offset);
    }
    // Passes the entry's own size as the one that counts, not the frame's, so a small buffer does
    // not hold on to a large frame.
    return bufferOf(described, std::move(frame), entry.offset, entry.bytes);
}

// For messages of exactly one buffer; a batch is refused and goes through checkData() and
// decodeEntry() instead.
tovandevkit::SampleBufferBase* decodeData(const void* head, std::size_t headSize,
                                          std::unique_ptr<PayloadBytes> samples) {
    const DataHead data = checkData(head, headSize, samples->size());
    if (data.entries.size() != 1) {
        refuse("A data message of " + std::to_string(data.entries.size()) +
               " buffers is not one buffer.");
    }
    return decodeEntry(head, 0, data.entries.front(), std::move(samples));
}

// Changes the description alone and keeps the sequence. The head is checked against samplesSize
// first, and a refused head is left unchanged.
void markDataGap(void* head, std::size_t headSize, std::size_t samplesSize) {
    if (headSize != DATA_HEAD_SIZE) {
        refuse("A gap is marked on the head of one buffer.");
    }
    unsigned char* const description = static_cast<unsigned char*>(head) + 8;
    markGapOn(description, readDescription(description, samplesSize));
}

// Works for buffers of any origin: the cast gives null for one that is not built over received
// bytes. The result still belongs to the buffer and is valid until its release().
const PayloadBytes* samplesBytesOf(const tovandevkit::ISampleBuffer& buffer) {
    const BytesHolder* const holder = dynamic_cast<const BytesHolder*>(&buffer);
    return holder != nullptr ? holder->samplesOnly() : nullptr;
}

} // namespace tovanremote
