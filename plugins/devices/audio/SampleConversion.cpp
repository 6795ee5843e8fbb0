#include "SampleConversion.hpp"

#include <tovandevkit/FullScaleConversion.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovansamples {

using tovandevkit::ElementType;

namespace {

// A card plays at most full scale: float samples beyond ±1.0 are clipped, NaN is silence.
template <typename T>
void clipToFullScale(void* out, std::size_t count) {
    T* const samples = static_cast<T*>(out);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = std::isnan(samples[i]) ? T(0) : std::max(T(-1), std::min(T(1), samples[i]));
    }
}

} // namespace

std::size_t sampleBytes(ElementType type) {
    return tovandevkit::FullScaleConversion::bytesOf(type);
}

void convertSamples(ElementType from, const void* in, ElementType to, void* out,
                    std::size_t count) {
    tovandevkit::FullScaleConversion::convert(from, in, count, to, out);
    if (to == ElementType::FLOAT32) {
        clipToFullScale<float>(out, count);
    } else if (to == ElementType::FLOAT64) {
        clipToFullScale<double>(out, count);
    }
}

} // namespace tovansamples
