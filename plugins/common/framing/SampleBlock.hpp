#pragma once

#include <tovandevkit/contract.hpp>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace tovansamples::framing {

// Decoded samples of one element type, interleaved by channel, on their way into a buffer: the
// vector is moved into the buffer whole, so the samples are copied once, from the wire.
class SampleBlock {
public:
    using Samples = std::variant<std::vector<double>, std::vector<float>, std::vector<std::int32_t>,
                                 std::vector<std::int16_t>>;

    explicit SampleBlock(tovandevkit::ElementType type = tovandevkit::ElementType::FLOAT32);

    tovandevkit::ElementType type() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    void reserve(std::size_t count);
    void clear();

    // Appends one value, already checked to fit the element type.
    void append(double value);
    // Appends count samples of the element type from bytes, swapping their byte order when
    // swap is set.
    void appendRaw(const unsigned char* bytes, std::size_t count, bool swap);

    // Hands the samples over and leaves the block empty, of the same type.
    Samples take();

private:
    Samples samples;
};

} // namespace tovansamples::framing
