#pragma once

#include <tovandevkit/SampleBuffer.hpp>

#include <cstddef>
#include <string>

namespace tovanremote {

// The samples of one buffer as they travel: a description of PAYLOAD_HEADER_SIZE bytes (element
// type, count, channel count, flags, clock of the first sample, origin of a gap, time of the
// first sample, sample rate, samples lost), then the count samples, little-endian.
constexpr std::size_t PAYLOAD_HEADER_SIZE = 48;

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

} // namespace tovanremote

namespace tovanremote {

// Marks a checked payload as following a gap whose size is not known, lost on the network.
void markNetworkGap(std::string& payload);

} // namespace tovanremote
