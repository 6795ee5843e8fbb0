/*
 * Converts arrays of samples by one of two routes. Integers stay integers: the same width is
 * copied, the other width is scaled by 65536. With a float on either side, each sample goes
 * through normalised, which gives a double where full scale is 1.0, and then store, which clips it
 * and, for integers, rounds it.
 */
#include "SampleConversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tovansamples {

using tovandevkit::ElementType;

namespace {

double normalised(ElementType type, const void* in, std::size_t i) {
    switch (type) {
    case ElementType::FLOAT64:
        return static_cast<const double*>(in)[i];
    case ElementType::FLOAT32:
        return static_cast<const float*>(in)[i];
    case ElementType::INT32:
        return static_cast<const std::int32_t*>(in)[i] / 2147483648.0;
    case ElementType::INT16:
        // The divisor is the size of the negative limit, so -32768 gives exactly -1.0 and 32767
        // stays just below 1.0.
        return static_cast<const std::int16_t*>(in)[i] / 32768.0;
    }
    return 0.0;
}

double clipped(double value, double fullScale) {
    // Without this check NaN would come out as +fullScale: std::min keeps its first argument when
    // the comparison is false.
    if (std::isnan(value)) {
        return 0.0;
    }
    // For example, 1.5 at full scale 32767 is 49150.5 and becomes 32767, while -1.0 becomes
    // -32767, so -32768 is not produced.
    return std::max(-fullScale, std::min(fullScale, value * fullScale));
}

void store(ElementType type, double value, void* out, std::size_t i) {
    switch (type) {
    case ElementType::FLOAT64:
        static_cast<double*>(out)[i] = clipped(value, 1.0);
        break;
    case ElementType::FLOAT32:
        static_cast<float*>(out)[i] = static_cast<float>(clipped(value, 1.0));
        break;
    case ElementType::INT32:
        // The limit must stay a double: as a float 2147483647 rounds up to 2147483648, which the
        // cast could not hold.
        static_cast<std::int32_t*>(out)[i] =
            static_cast<std::int32_t>(std::round(clipped(value, 2147483647.0)));
        break;
    case ElementType::INT16:
        static_cast<std::int16_t*>(out)[i] =
            static_cast<std::int16_t>(std::round(clipped(value, 32767.0)));
        break;
    }
}

} // namespace

std::size_t sampleBytes(ElementType type) {
    switch (type) {
    case ElementType::FLOAT64:
        return 8;
    case ElementType::FLOAT32:
    case ElementType::INT32:
        return 4;
    case ElementType::INT16:
        return 2;
    }
    return 0;
}

void convertSamples(ElementType from, const void* in, ElementType to, void* out,
                    std::size_t count) {
    // Copied because the float route is not exact: a 16-bit 32767 would come back as 32766. Equal
    // float types are left to the last branch, which clips them.
    if (from == to && (to == ElementType::INT16 || to == ElementType::INT32)) {
        std::memcpy(out, in, count * sampleBytes(to));
    } else if (from == ElementType::INT16 && to == ElementType::INT32) {
        for (std::size_t i = 0; i < count; ++i) {
            // Widened before multiplying, so the range ends fit: -32768 becomes -2147483648 and
            // 32767 becomes 2147418112.
            static_cast<std::int32_t*>(out)[i] =
                static_cast<std::int32_t>(static_cast<const std::int16_t*>(in)[i]) * 65536;
        }
    } else if (from == ElementType::INT32 && to == ElementType::INT16) {
        for (std::size_t i = 0; i < count; ++i) {
            // Drops the low 16 bits without rounding, which exactly undoes the widening above.
            static_cast<std::int16_t*>(out)[i] =
                static_cast<std::int16_t>(static_cast<const std::int32_t*>(in)[i] >> 16);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            store(to, normalised(from, in, i), out, i);
        }
    }
}

} // namespace tovansamples
