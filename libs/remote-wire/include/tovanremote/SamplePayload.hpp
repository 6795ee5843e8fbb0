#pragma once

#include <tovandevkit/SampleBuffer.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tovanremote {

// The samples of one buffer as a payload: a description of PAYLOAD_HEADER_SIZE bytes (element
// type, count, channel count, flags, clock of the first sample, origin of a gap, time of the
// first sample, sample rate, samples lost), then the count samples, little-endian. A DATA message
// carries the description and the samples in frames of their own (see DATA_HEAD_SIZE below); a
// payload is the two together, as a test or a peer that stores buffers may keep them.
constexpr std::size_t PAYLOAD_HEADER_SIZE = 48;

// The bytes of a payload's size for a devkit buffer. Throws bravok::BkException
// "tovan:remote:badMessage" for an unknown element type or a count above MAX_SAMPLES.
std::size_t payloadSizeOf(const tovandevkit::ISampleBuffer& buffer);
// Writes the payload of a buffer into bytes, payloadSizeOf(buffer) of them; so a sender writes
// it straight into the message it sends.
void encodePayloadInto(const tovandevkit::ISampleBuffer& buffer,
                       const tovandevkit::SampleDescription& description, void* bytes);
// The payload of a devkit buffer.
std::string encodePayload(const tovandevkit::ISampleBuffer& buffer,
                          const tovandevkit::SampleDescription& description);
// Checks a payload without making anything; throws what decodePayload throws.
void checkPayload(const void* data, std::size_t size);
// A new buffer (made with new in the calling module, ended by its release()) holding the
// samples and the description of a payload. Throws bravok::BkException "tovan:remote:badMessage"
// for an unknown element type, clock or origin, a count above MAX_SAMPLES, a size that does not
// match the count, or a channel count that does not divide it.
tovandevkit::SampleBufferBase* decodePayload(const void* data, std::size_t size);

// The bytes of a received payload, kept by whoever holds them (a received message); deleted on
// the thread that releases the buffer made over them, so their deletion must be safe there.
class PayloadBytes {
public:
    virtual ~PayloadBytes() = default;
    virtual void* data() = 0;
    virtual std::size_t size() const = 0;
};

// The smallest payload that a buffer keeps in place. ZeroMQ receives a small message into a
// block that it shares with the messages around it (8 KB), and a buffer that kept such a message
// would keep the whole block: a smaller payload is copied, which costs little at its size.
constexpr std::size_t IN_PLACE_MINIMUM_BYTES = 4096;

// As decodePayload, but the buffer reads its samples where bytes holds them and keeps bytes until
// its release(), so no sample is copied; when the payload is smaller than IN_PLACE_MINIMUM_BYTES
// or its samples do not lie aligned for their type, they are copied into a buffer of their own
// and bytes is deleted at once. Throws what decodePayload throws, deleting bytes.
tovandevkit::SampleBufferBase* decodePayload(std::unique_ptr<PayloadBytes> bytes);

// Marks a checked payload as following a gap whose size is not known, lost on the network.
void markNetworkGap(void* payload, std::size_t size);

// A DATA message carries one buffer or several in a row in two frames: the head, the sequence
// number of the first (64 bits) and each buffer's description (PAYLOAD_HEADER_SIZE bytes, as a
// payload begins), and the samples alone, each buffer's beginning at a multiple of 8 bytes from
// the frame's start (the bytes between are 0 and not read). So a sender may hand ZeroMQ a large
// buffer's samples where they lie, and send many small buffers as one message; a receiver keeps
// large samples where ZeroMQ received them.
constexpr std::size_t DATA_HEAD_SIZE = 8 + PAYLOAD_HEADER_SIZE; // the head of one buffer
// The most buffers a reader takes in one message.
constexpr std::size_t MAX_BATCH_BUFFERS = 1024;

// The bytes of a buffer's samples. Throws what payloadSizeOf throws.
std::size_t sampleBytesOf(const tovandevkit::ISampleBuffer& buffer);
// Writes the head of one buffer, DATA_HEAD_SIZE bytes. Throws what payloadSizeOf throws.
void encodeDataHead(std::uint64_t sequence, const tovandevkit::ISampleBuffer& buffer,
                    const tovandevkit::SampleDescription& description, void* head);
std::string encodeDataHead(std::uint64_t sequence, const tovandevkit::ISampleBuffer& buffer,
                           const tovandevkit::SampleDescription& description);
// Rewrites the sequence number of a head.
void setDataSequence(void* head, std::uint64_t sequence);
// Where the samples of a buffer that follows others begin: end rounded up to a multiple of 8.
inline std::size_t alignedSamplesOffset(std::size_t end) { return (end + 7) / 8 * 8; }

// One buffer of a checked DATA message.
struct DataEntry {
    std::uint32_t count = 0; // samples
    std::size_t offset = 0;  // of its samples in the samples frame
    std::size_t bytes = 0;   // of its samples
};
struct DataHead {
    std::uint64_t sequence = 0; // of the first buffer; the others follow it
    std::vector<DataEntry> entries;
};
// Checks a head and the size of the samples frame that came with it: throws what decodePayload
// throws for a description, and for a head that is not 8 bytes and 1 to MAX_BATCH_BUFFERS
// descriptions, or a samples frame of another size than the buffers' samples laid out.
DataHead checkData(const void* head, std::size_t headSize, std::size_t samplesSize);
// A new buffer of entry index of a checked head: its samples copied from samples (the frame's
// bytes).
tovandevkit::SampleBufferBase* decodeEntry(const void* head, std::size_t index,
                                           const DataEntry& entry, const void* samples);
// The same, read where frame holds them when they are at least IN_PLACE_MINIMUM_BYTES and
// aligned for their type (the buffer keeps frame), else copied and frame deleted at once.
tovandevkit::SampleBufferBase* decodeEntry(const void* head, std::size_t index,
                                           const DataEntry& entry,
                                           std::unique_ptr<PayloadBytes> frame);
// The buffer of a head of one buffer and its samples frame, as decodeEntry. Throws what
// checkData throws, and for a head of several buffers, deleting samples.
tovandevkit::SampleBufferBase* decodeData(const void* head, std::size_t headSize,
                                          std::unique_ptr<PayloadBytes> samples);
// Marks a checked head of one buffer as following a gap whose size is not known, lost on the
// network.
void markDataGap(void* head, std::size_t headSize, std::size_t samplesSize);

// The bytes that a buffer made by decodeData (in this module) reads its samples from, when they
// are exactly its samples; else null. So a sender may pass on the very bytes it received.
const PayloadBytes* samplesBytesOf(const tovandevkit::ISampleBuffer& buffer);

} // namespace tovanremote
