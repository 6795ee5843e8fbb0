#pragma once

#include <tovandevkit/contract.hpp>

#include <cstddef>
#include <string>

namespace tovansamples::framing {

// How samples look on the wire: the element type of each sample, its byte order (raw framing
// only) and how many channels one frame (one row) interleaves.
struct SampleLayout {
    tovandevkit::ElementType type = tovandevkit::ElementType::FLOAT32;
    bool bigEndian = false;
    unsigned int channels = 1;

    std::size_t sampleBytes() const;
    std::size_t frameBytes() const { return sampleBytes() * channels; }
};

// The element type of an option's word: "int16", "int32", "float32" or "float64".
tovandevkit::ElementType elementTypeOf(const std::string& word);

// True on a host that stores numbers least significant byte first.
bool hostIsLittleEndian();

} // namespace tovansamples::framing
