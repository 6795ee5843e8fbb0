#pragma once

#include "framing/ByteRoom.hpp"
#include "framing/SampleBlock.hpp"
#include "framing/SampleLayout.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Turns the bytes of a stream (a socket, a serial port) into blocks of samples of a
// SampleLayout, each of at most a buffer's worth of samples. Each receive puts its bytes into
// rooms(); decodeNext() then hands out blocks of whole frames (raw) or whole lines (lines). Not
// thread-safe: its owner's lock guards it.
class Decoder {
public:
    virtual ~Decoder() = default;

    // Where the next receive puts its bytes, filling each room before the next; none when the
    // bytes held are to be decoded before more are received. Valid until the next call.
    virtual const std::vector<ByteRoom>& rooms() = 0;
    // The last receive put bytes into the rooms given.
    virtual void arrived(std::size_t bytes) = 0;
    // Makes block, given empty, the next block; false when none is ready. What it skips goes
    // into report.
    virtual bool decodeNext(SampleBlock& block, DecodeReport& report) = 0;
    // The link has nothing more for now: makes block, given empty, of the whole frames held that
    // decodeNext() keeps back until they fill a buffer; false when there are none.
    virtual bool decodeWaiting(SampleBlock&) { return false; }
    // Whether decodeWaiting() would make a block.
    virtual bool hasWaiting() const { return false; }
    // The stream has ended and decodeNext() has nothing more: makes block, given empty, of what
    // is left or drops it (an unterminated last line, an incomplete frame) and says so in
    // report. Leaves nothing held.
    virtual void finish(SampleBlock& block, DecodeReport& report) = 0;

    // Bytes received and not yet in a block.
    virtual std::size_t held() const = 0;
    // Drops them (the stream is over); they still count in received().
    virtual void drop() = 0;
    // How many bytes of the stream were received: where in it the next one falls.
    virtual std::uint64_t received() const = 0;
    // Where in the stream the first byte held falls.
    std::uint64_t firstHeld() const { return received() - held(); }
    // Where in the stream the bytes of a block's first sample began: of the last block that
    // decodeNext(), decodeWaiting() or finish() made.
    std::uint64_t blockStart() const { return firstSampleAt; }

protected:
    std::uint64_t firstSampleAt = 0;
};

// Framing "raw" (binary samples of the layout) or "lines" (numbers as text, one row a line).
std::unique_ptr<Decoder> makeDecoder(const std::string& framing, const SampleLayout& layout,
                                     std::size_t bufferSamples);

} // namespace tovansamples::framing
