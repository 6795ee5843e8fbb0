// The wire decoders of the remote devices on arbitrary bytes: the first byte chooses the
// decoder, the rest is the frame. Each decodes or refuses with "tovan:remote:badMessage", never
// reads outside the frame or crashes; a payload that decodes makes a buffer of exactly its count
// whose payload decodes again to the same samples, also when decoded over the received bytes
// themselves at any alignment. A DATA message (a head, then its samples frame) is checked, and
// each of its buffers lies inside the samples frame after the one before, and decodes to the
// same samples copied or read in place.
#include <tovanremote/SamplePayload.hpp>
#include <tovanremote/WireCodec.hpp>

#include <bravok/BkException.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The frame's bytes as a received frame holds them, offset bytes into memory of their own, so
// at any alignment.
class HeldBytes final : public tovanremote::PayloadBytes {
public:
    HeldBytes(const std::uint8_t* data, std::size_t size, std::size_t offset)
        : bytes(offset, 0), offset(offset) {
        bytes.insert(bytes.end(), data, data + size);
    }
    void* data() override { return bytes.data() + offset; }
    std::size_t size() const override { return bytes.size() - offset; }

private:
    std::vector<std::uint8_t> bytes;
    std::size_t offset;
};

// A payload decoded over its own bytes (in place, or copied when misaligned) holds the samples
// that the copying decoder made.
bool sameInPlace(const tovandevkit::SampleBufferBase& copied, const std::uint8_t* data,
                 std::size_t size, std::size_t offset) {
    tovandevkit::SampleBufferBase* const held =
        tovanremote::decodePayload(std::make_unique<HeldBytes>(data, size, offset));
    const bool same = held->getCount() == copied.getCount() &&
                      held->getElementType() == copied.getElementType() &&
                      std::memcmp(held->getSamples(), copied.getSamples(),
                                  size - tovanremote::PAYLOAD_HEADER_SIZE) == 0;
    held->release();
    return same;
}

// A DATA message from bytes: the first two give the head's size (at most what is left), the
// rest after the head is the samples frame.
void decodeDataMessage(std::uint8_t choice, const std::uint8_t* data, std::size_t size) {
    using namespace tovanremote;
    if (size < 2) {
        checkData(data, 0, 0);
        return;
    }
    const std::size_t wanted = static_cast<std::size_t>(data[0]) | (std::size_t(data[1]) << 8);
    const std::uint8_t* const head = data + 2;
    const std::size_t headSize = wanted < size - 2 ? wanted : size - 2;
    const std::uint8_t* const samples = head + headSize;
    const std::size_t samplesSize = size - 2 - headSize;
    const DataHead checked = checkData(head, headSize, samplesSize);
    std::size_t end = 0;
    for (std::size_t index = 0; index < checked.entries.size(); ++index) {
        const DataEntry& entry = checked.entries[index];
        if (entry.offset < end || entry.offset > samplesSize ||
            entry.bytes > samplesSize - entry.offset) {
            std::abort();
        }
        end = entry.offset + entry.bytes;
        tovandevkit::SampleBufferBase* const copied = decodeEntry(head, index, entry, samples);
        tovandevkit::SampleBufferBase* const held = decodeEntry(
            head, index, entry, std::make_unique<HeldBytes>(samples, samplesSize, choice % 8));
        const bool same =
            copied->getCount() == entry.count && held->getCount() == entry.count &&
            (entry.bytes == 0 ||
             (std::memcmp(copied->getSamples(), samples + entry.offset, entry.bytes) == 0 &&
              std::memcmp(held->getSamples(), samples + entry.offset, entry.bytes) == 0));
        copied->release();
        held->release();
        if (!same) {
            std::abort();
        }
    }
    if (end != samplesSize) {
        std::abort();
    }
}

void decode(std::uint8_t choice, const std::uint8_t* data, std::size_t size) {
    using namespace tovanremote;
    switch (choice % 12) {
    case 0:
        decodeHeader(data, size);
        break;
    case 1:
        decodeHello(data, size);
        break;
    case 2:
        decodeWelcome(data, size);
        break;
    case 3:
        decodeProperties(data, size);
        break;
    case 4:
        decodeOpen(data, size);
        break;
    case 5:
        decodeCount(data, size);
        break;
    case 6:
        decodeSequence(data, size);
        break;
    case 7:
        decodeEvent(data, size);
        break;
    case 8:
        decodeDone(data, size);
        break;
    case 9:
        decodeRefusal(data, size);
        break;
    case 11:
        decodeDataMessage(choice, data, size);
        break;
    default: {
        tovandevkit::SampleBufferBase* const buffer = decodePayload(data, size);
        const std::string again = encodePayload(*buffer, buffer->getDescription());
        const bool same = buffer->getCount() == 0 ||
                          std::memcmp(again.data() + PAYLOAD_HEADER_SIZE,
                                      data + PAYLOAD_HEADER_SIZE, size - PAYLOAD_HEADER_SIZE) == 0;
        const bool sized = again.size() == size;
        const bool inPlace =
            buffer->getCount() == 0 || sameInPlace(*buffer, data, size, choice % 8);
        buffer->release();
        if (!same || !sized || !inPlace) {
            std::abort();
        }
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    try {
        decode(data[0], data + 1, size - 1);
    } catch (const bravok::BkException& error) {
        if (std::string(error.getIdentifier()) != "tovan:remote:badMessage") {
            std::abort();
        }
    }
    return 0;
}
