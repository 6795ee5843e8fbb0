#pragma once

#include "framing/ByteQueue.hpp"
#include "framing/SampleBlock.hpp"
#include "framing/SampleLayout.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tovansamples::framing {

// What a decoder could not turn into samples, so that the device reports it rather than losing
// it silently. Added up until the device has reported it and cleared it.
struct DecodeReport {
    unsigned long long malformedLines = 0;
    std::string firstMalformed;    // the first malformed line since the last clear, shortened
    std::size_t partialBytes = 0;  // bytes of an incomplete frame dropped at the stream's end
    bool unterminatedLine = false; // the stream ended inside a line, which was kept
    bool empty() const { return malformedLines == 0 && partialBytes == 0 && !unterminatedLine; }
};

// Turns the bytes of a stream (a socket, a serial port) into samples of a SampleLayout. Bytes
// arrive into incoming(); decodeNext() takes whole frames (raw) or whole lines (lines) from the
// front. Not thread-safe: its owner's lock guards it.
class Decoder {
public:
    virtual ~Decoder() = default;

    ByteQueue& incoming() { return staged; }
    // How many more bytes to receive now: a few buffers' worth is staged at a time at most.
    virtual std::size_t wanted() const = 0;
    // Appends whole frames to block until it holds limit samples (at least one frame when it is
    // empty) or no whole frame is staged; true when it appended any. What it skips goes into
    // report.
    virtual bool decodeNext(SampleBlock& block, std::size_t limit, DecodeReport& report) = 0;
    // The stream has ended and decodeNext() has nothing more: decodes or drops what is left
    // (an unterminated last line, an incomplete frame) and says so in report. Leaves nothing
    // staged.
    virtual void finish(SampleBlock& block, DecodeReport& report) = 0;
    // Where in the stream (as ByteQueue::position() counts) the bytes of a block's first sample
    // began: of the last block that decodeNext() or finish() began, when it was given empty.
    std::uint64_t blockStart() const { return firstSampleAt; }

protected:
    ByteQueue staged;
    std::uint64_t firstSampleAt = 0;
};

// Framing "raw" (binary samples of the layout) or "lines" (numbers as text, one row a line).
std::unique_ptr<Decoder> makeDecoder(const std::string& framing, const SampleLayout& layout,
                                     std::size_t bufferSamples);

} // namespace tovansamples::framing
