#pragma once

#include <tovandevkit/contract.hpp>

#include <cstddef>

namespace tovansamples {

// The bytes of one sample of type.
std::size_t sampleBytes(tovandevkit::ElementType type);

// Copies count samples of type `from` at in to type `to` at out, as the sound card plays them:
// floats become integers at full scale (±1.0 to ±32767 or ±2147483647, clipped; NaN as 0),
// integers floats divided by 32768 or 2147483648, integers of the other width are shifted, and
// float samples are clipped to ±1.0 (what a card does with more).
void convertSamples(tovandevkit::ElementType from, const void* in, tovandevkit::ElementType to,
                    void* out, std::size_t count);

} // namespace tovansamples
