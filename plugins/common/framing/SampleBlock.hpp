#pragma once

#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/SampleBuffer.hpp>
#include <tovandevkit/contract.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace tovansamples::framing {

// Decoded samples of one element type, interleaved by channel, on their way into a buffer:
// either appended one by one (or a run at a time) into a vector that is moved into the buffer
// whole, or a devkit buffer that the wire's bytes were received into, handed on as it is. Either
// way the samples are copied once at most, from the wire.
class SampleBlock {
public:
    using Samples = std::variant<std::vector<double>, std::vector<float>, std::vector<std::int32_t>,
                                 std::vector<std::int16_t>>;
    using Buffer = std::unique_ptr<tovandevkit::SampleBufferBase, tovandevkit::DataBufferDeleter>;

    // A devkit buffer of count samples of type, not yet set (UNFILLED_SAMPLES), and where its
    // samples' bytes begin, for its maker to fill.
    struct Unfilled {
        Buffer buffer;
        unsigned char* bytes = nullptr;
    };
    static Unfilled unfilled(tovandevkit::ElementType type, std::size_t count);

    explicit SampleBlock(tovandevkit::ElementType type = tovandevkit::ElementType::FLOAT32);
    // The samples of a buffer that its maker has filled; append() and appendRaw() may not follow.
    explicit SampleBlock(Buffer filled);

    tovandevkit::ElementType type() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    void reserve(std::size_t count);

    // Appends one value, already checked to fit the element type.
    void append(double value);
    // Appends count samples of the element type from bytes, swapping their byte order when
    // swap is set.
    void appendRaw(const unsigned char* bytes, std::size_t count, bool swap);

    // Hands the samples over as a devkit buffer (not yet described) and leaves the block empty,
    // of the same type.
    Buffer take();

private:
    Samples samples; // appended ones; empty when the block holds a filled buffer
    Buffer filled;
};

// Reverses the bytes of each of count samples of sampleBytes bytes at bytes, in place.
void swapEach(unsigned char* bytes, std::size_t count, std::size_t sampleBytes);

} // namespace tovansamples::framing
