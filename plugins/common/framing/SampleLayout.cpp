/*
 * Derives sample sizes, element types and the host's byte order, from which a reader of raw
 * samples can tell frame lengths and whether to swap.
 */
#include "framing/SampleLayout.hpp"

#include <cstdint>
#include <cstring>

namespace tovansamples::framing {

using tovandevkit::ElementType;

std::size_t SampleLayout::sampleBytes() const {
    switch (type) {
    case ElementType::FLOAT64:
        return 8;
    case ElementType::FLOAT32:
    case ElementType::INT32:
        return 4;
    case ElementType::INT16:
        return 2;
    }
    return 8;
}

ElementType elementTypeOf(const std::string& word) {
    if (word == "int16") {
        return ElementType::INT16;
    }
    if (word == "int32") {
        return ElementType::INT32;
    }
    if (word == "float64") {
        return ElementType::FLOAT64;
    }
    // "float32" ends here, and so does any unknown word, without an error.
    return ElementType::FLOAT32;
}

bool hostIsLittleEndian() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    // The 16-bit 1 is stored as 01 00 on a little-endian host and as 00 01 on a big-endian one.
    std::memcpy(&first, &one, 1);
    return first == 1;
}

} // namespace tovansamples::framing
