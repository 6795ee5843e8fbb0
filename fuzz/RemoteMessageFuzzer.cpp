// The wire decoders of the remote devices on arbitrary bytes: the first byte chooses the
// decoder, the rest is the frame. Each decodes or refuses with "tovan:remote:badMessage", never
// reads outside the frame or crashes; a payload that decodes makes a buffer of exactly its count
// whose payload decodes again to the same samples.
#include <tovanremote/SamplePayload.hpp>
#include <tovanremote/WireCodec.hpp>

#include <bravok/BkException.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void decode(std::uint8_t choice, const std::uint8_t* data, std::size_t size) {
    using namespace tovanremote;
    switch (choice % 11) {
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
    default: {
        tovandevkit::SampleBufferBase* const buffer = decodePayload(data, size);
        const std::string again = encodePayload(*buffer, buffer->getDescription());
        const bool same = buffer->getCount() == 0 ||
                          std::memcmp(again.data() + PAYLOAD_HEADER_SIZE,
                                      data + PAYLOAD_HEADER_SIZE, size - PAYLOAD_HEADER_SIZE) == 0;
        const bool sized = again.size() == size;
        buffer->release();
        if (!same || !sized) {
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
