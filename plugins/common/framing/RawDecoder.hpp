#pragma once

#include "framing/Decoder.hpp"

#include <deque>
#include <vector>

namespace tovansamples::framing {

// Binary samples: each frame is layout.channels samples of layout.type in layout's byte order.
// The wire's bytes are received straight into the devkit buffers that the host is handed, so
// that a full buffer goes out without a copy: each receive spreads over the rest of the buffer
// being filled and over further empty ones, up to about 256 KiB (at least the rest of one
// buffer). A buffer goes out once it is full, or, when the link has nothing more for now
// (decodeWaiting), as a copy of the whole frames it holds so far; the part of a frame that
// follows them stays for the next receive to finish.
class RawDecoder final : public Decoder {
public:
    // Buffers of bufferSamples samples rounded down to whole frames, at least one frame.
    RawDecoder(const SampleLayout& layout, std::size_t bufferSamples);

    const std::vector<ByteRoom>& rooms() override;
    void arrived(std::size_t bytes) override;
    bool decodeNext(SampleBlock& block, DecodeReport& report) override;
    bool decodeWaiting(SampleBlock& block) override;
    bool hasWaiting() const override { return full.empty() && filling >= layout.frameBytes(); }
    void finish(SampleBlock& block, DecodeReport& report) override;
    std::size_t held() const override { return filling + full.size() * bufferBytes; }
    void drop() override;
    std::uint64_t received() const override { return receivedBytes; }

private:
    // A buffer that bytes are received into.
    struct Open {
        SampleBlock::Buffer buffer;
        unsigned char* bytes;
    };

    void openAnother();
    // Hands out buffer, its samples put in the host's byte order, as block; its first byte
    // was the stream's byte start.
    void handOut(SampleBlock& block, Open& open, std::size_t samples, std::uint64_t start);

    SampleLayout layout;
    std::size_t bufferSamples;
    std::size_t bufferBytes;
    bool swap;
    std::deque<Open> open; // the first is being filled (filling bytes so far), the rest empty
    std::size_t filling = 0;
    std::deque<Open> full; // full and not yet handed out, oldest first
    std::uint64_t receivedBytes = 0;
    std::vector<ByteRoom> room;
};

} // namespace tovansamples::framing
