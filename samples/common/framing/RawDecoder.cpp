/*
 * Turns staged wire bytes into samples, whole frames at a time; a partial frame stays staged until
 * more bytes complete it or finish counts it.
 */
#include "framing/RawDecoder.hpp"

#include <algorithm>

namespace tovansamples::framing {

// 10 samples at 3 channels make a buffer of 3 frames; bytes are swapped only when wire and host
// order differ.
RawDecoder::RawDecoder(const SampleLayout& layout, std::size_t bufferSamples)
    : layout(layout),
      bufferBytes(std::max<std::size_t>(bufferSamples / layout.channels, 1) * layout.frameBytes()),
      swap(layout.bigEndian == hostIsLittleEndian()) {}

std::size_t RawDecoder::wanted() const {
    return staged.size() >= bufferBytes ? 0 : bufferBytes - staged.size();
}

bool RawDecoder::decodeNext(SampleBlock& block, std::size_t limit, DecodeReport&) {
    const std::size_t frameBytes = layout.frameBytes();
    const std::size_t room = limit > block.size() ? (limit - block.size()) / layout.channels : 0;
    // An empty block takes one frame even beyond the limit; otherwise a limit smaller than a frame
    // would stall decoding.
    const std::size_t frames =
        std::min(staged.size() / frameBytes, block.empty() ? std::max<std::size_t>(room, 1) : room);
    if (frames == 0) {
        return false;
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
