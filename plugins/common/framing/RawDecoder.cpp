#include "framing/RawDecoder.hpp"

#include <algorithm>

namespace tovansamples::framing {

namespace {
constexpr std::size_t BUFFERS_A_RECEIVE = 16;
constexpr std::size_t MOST_BYTES_A_RECEIVE = 262144;
} // namespace

RawDecoder::RawDecoder(const SampleLayout& layout, std::size_t bufferSamples)
    : layout(layout),
      bufferBytes(std::max<std::size_t>(bufferSamples / layout.channels, 1) * layout.frameBytes()),
      swap(layout.bigEndian == hostIsLittleEndian()) {}

// Several buffers' worth at a time (at least one, and no more than 256 KiB unless one buffer
// is larger): fewer receives while data flows, each cut into buffers.
std::size_t RawDecoder::wanted() const {
    const std::size_t most =
        std::max(bufferBytes, std::min(bufferBytes * BUFFERS_A_RECEIVE, MOST_BYTES_A_RECEIVE));
    return staged.size() >= most ? 0 : most - staged.size();
}

bool RawDecoder::decodeNext(SampleBlock& block, std::size_t limit, DecodeReport&) {
    const std::size_t frameBytes = layout.frameBytes();
    const std::size_t room = limit > block.size() ? (limit - block.size()) / layout.channels : 0;
    const std::size_t frames =
        std::min(staged.size() / frameBytes, block.empty() ? std::max<std::size_t>(room, 1) : room);
    if (frames == 0) {
        return false;
    }
    if (block.empty()) {
        firstSampleAt = staged.position();
    }
    block.appendRaw(staged.data(), frames * layout.channels, swap);
    staged.consume(frames * frameBytes);
    return true;
}

void RawDecoder::finish(SampleBlock&, DecodeReport& report) {
    report.partialBytes += staged.size();
    staged.clear();
}

} // namespace tovansamples::framing
