#include "framing/RawDecoder.hpp"

#include <algorithm>
#include <cstring>

namespace tovansamples::framing {

namespace {
// A receive spreads over buffers until it has this much room, over this many buffers at most
// (a system takes at least 16 pieces in one receive; Linux and Windows take far more).
constexpr std::size_t BYTES_A_RECEIVE = 262144;
constexpr std::size_t MOST_ROOMS = 64;
} // namespace

RawDecoder::RawDecoder(const SampleLayout& layout, std::size_t bufferSamples)
    : layout(layout),
      bufferSamples(std::max<std::size_t>(bufferSamples / layout.channels, 1) * layout.channels),
      bufferBytes(this->bufferSamples * layout.sampleBytes()),
      swap(layout.bigEndian == hostIsLittleEndian()) {}

const std::vector<ByteRoom>& RawDecoder::rooms() {
    room.clear();
    std::size_t total = 0;
    for (std::size_t i = 0; i < MOST_ROOMS && total < BYTES_A_RECEIVE; ++i) {
        if (i == open.size()) {
            openAnother();
        }
        const std::size_t used = i == 0 ? filling : 0;
        room.push_back(ByteRoom{open[i].bytes + used, bufferBytes - used});
        total += bufferBytes - used;
    }
    return room;
}

void RawDecoder::openAnother() {
    SampleBlock::Unfilled made = SampleBlock::unfilled(layout.type, bufferSamples);
    open.push_back(Open{std::move(made.buffer), made.bytes});
}

// The bytes filled the rooms in order: each buffer they filled is full.
void RawDecoder::arrived(std::size_t bytes) {
    receivedBytes += bytes;
    while (bytes > 0) {
        const std::size_t taken = std::min(bytes, bufferBytes - filling);
        filling += taken;
        bytes -= taken;
        if (filling == bufferBytes) {
            full.push_back(std::move(open.front()));
            open.pop_front();
            filling = 0;
        }
    }
}

bool RawDecoder::decodeNext(SampleBlock& block, DecodeReport&) {
    if (full.empty()) {
        return false;
    }
    const std::uint64_t start = firstHeld();
    handOut(block, full.front(), bufferSamples, start);
    full.pop_front();
    return true;
}

// The whole frames go out in a buffer of their own size; the buffer being filled keeps the part
// of a frame after them, moved to its front, and goes on being filled.
bool RawDecoder::decodeWaiting(SampleBlock& block) {
    const std::size_t frameBytes = layout.frameBytes();
    const std::size_t frames = filling / frameBytes;
    if (!full.empty() || frames == 0) {
        return false;
    }
    const std::size_t bytes = frames * frameBytes;
    Open copy{};
    SampleBlock::Unfilled made = SampleBlock::unfilled(layout.type, frames * layout.channels);
    copy.buffer = std::move(made.buffer);
    copy.bytes = made.bytes;
    Open& source = open.front();
    std::memcpy(copy.bytes, source.bytes, bytes);
    const std::uint64_t start = firstHeld();
    filling -= bytes;
    std::memmove(source.bytes, source.bytes + bytes, filling);
    handOut(block, copy, frames * layout.channels, start);
    return true;
}

void RawDecoder::handOut(SampleBlock& block, Open& buffer, std::size_t samples,
                         std::uint64_t start) {
    if (swap) {
        swapEach(buffer.bytes, samples, layout.sampleBytes());
    }
    firstSampleAt = start;
    block = SampleBlock(std::move(buffer.buffer));
}

void RawDecoder::finish(SampleBlock& block, DecodeReport& report) {
    decodeWaiting(block);
    report.partialBytes += filling;
    filling = 0;
}

void RawDecoder::drop() {
    full.clear();
    filling = 0;
}

} // namespace tovansamples::framing
