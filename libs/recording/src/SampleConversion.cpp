/*
 * Converts blocks of samples between the four sample formats, either keeping the numeric value or
 * mapping full scale to full scale. Both public conversions switch on the source format, then a
 * helper switches on the target, which selects one typed loop. Each sample passes through a double
 * and ends in converted, where rounding and saturation for integer targets are decided. Nothing is
 * kept between calls.
 */
#include <tovanrecording/SampleConversion.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tovanrecording {

namespace {

// Integer targets round to nearest and saturate at their limits; floating-point targets are a
// plain cast, so values beyond 1.0 are not clipped and NaN stays NaN.
template <typename To>
To converted(double value) {
    if constexpr (std::is_integral<To>::value) {
        // NaN compares false with both limits and would reach llround, whose result for it is
        // unspecified.
        if (std::isnan(value)) {
            return 0;
        }
        const double low = static_cast<double>(std::numeric_limits<To>::min());
        const double high = static_cast<double>(std::numeric_limits<To>::max());
        // Limits are settled before rounding, so the cast below cannot overflow: for int16,
        // 40000.0 gives 32767, while 32766.5 rounds to 32767 and still fits.
        if (value <= low) {
            return std::numeric_limits<To>::min();
        }
        if (value >= high) {
            return std::numeric_limits<To>::max();
        }
        // llround takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        return static_cast<To>(std::llround(value));
    } else {
        return static_cast<To>(value);
    }
}

// Every value of the four formats is exactly a double, so double is the common way between them.
template <typename From, typename To>
void convertAll(const void* from, void* to, std::size_t count) {
    const From* const source = static_cast<const From*>(from);
    To* const target = static_cast<To*>(to);
    // The buffers must not overlap: widening int16 to double in place would overwrite samples that
    // are still to be read.
    for (std::size_t i = 0; i < count; ++i) {
        target[i] = converted<To>(static_cast<double>(source[i]));
    }
}

template <typename From, typename To>
void scaleAll(const void* from, void* to, std::size_t count, double factor) {
    const From* const source = static_cast<const From*>(from);
    To* const target = static_cast<To*>(to);
    for (std::size_t i = 0; i < count; ++i) {
        // Scaled as a double and rounded once. From float to int16 the factor is 32768: 0.5 gives
        // 16384, -1.0 gives -32768, and 1.0 gives 32768, which saturates to 32767.
        target[i] = converted<To>(static_cast<double>(source[i]) * factor);
    }
}

template <typename From>
void scaleFrom(const void* from, void* to, SampleFormat toFormat, std::size_t count,
               double factor) {
    switch (toFormat) {
    case SampleFormat::FLOAT64:
        scaleAll<From, double>(from, to, count, factor);
        return;
    case SampleFormat::FLOAT32:
        scaleAll<From, float>(from, to, count, factor);
        return;
    case SampleFormat::INT32:
        scaleAll<From, std::int32_t>(from, to, count, factor);
        return;
    case SampleFormat::INT16:
        scaleAll<From, std::int16_t>(from, to, count, factor);
        return;
    }
}

bool isInteger(SampleFormat format) {
    return format == SampleFormat::INT16 || format == SampleFormat::INT32;
}

template <typename From>
void convertFrom(const void* from, void* to, SampleFormat toFormat, std::size_t count) {
    switch (toFormat) {
    case SampleFormat::FLOAT64:
        convertAll<From, double>(from, to, count);
        return;
    case SampleFormat::FLOAT32:
        convertAll<From, float>(from, to, count);
        return;
    case SampleFormat::INT32:
        convertAll<From, std::int32_t>(from, to, count);
        return;
    case SampleFormat::INT16:
        convertAll<From, std::int16_t>(from, to, count);
        return;
    }
}

} // namespace

// Keeps the number and not the loudness: int32 100000 becomes int16 32767, and float 0.25 becomes
// int16 0. The count is of single samples, so interleaved frames must be multiplied by their
// channels first.
void convertSamples(const void* from, SampleFormat fromFormat, void* to, SampleFormat toFormat,
                    std::size_t count) {
    // An empty block may come with null pointers, which memcpy does not allow even for zero bytes.
    if (count == 0) {
        return;
    }
    if (fromFormat == toFormat) {
        std::memcpy(to, from, count * sampleSize(fromFormat));
        return;
    }
    switch (fromFormat) {
    case SampleFormat::FLOAT64:
        convertFrom<double>(from, to, toFormat, count);
        return;
    case SampleFormat::FLOAT32:
        convertFrom<float>(from, to, toFormat, count);
        return;
    case SampleFormat::INT32:
        convertFrom<std::int32_t>(from, to, toFormat, count);
        return;
    case SampleFormat::INT16:
        convertFrom<std::int16_t>(from, to, toFormat, count);
        return;
    }
}

// The magnitude of the most negative integer, 2^15 or 2^31, so that -1.0 maps exactly to the
// lowest value.
double fullScaleOf(SampleFormat format) {
    switch (format) {
    case SampleFormat::INT16:
        return 32768.0;
    case SampleFormat::INT32:
        return 2147483648.0;
    case SampleFormat::FLOAT64:
    case SampleFormat::FLOAT32:
        break;
    }
    return 1.0;
}

void convertSamplesAtFullScale(const void* from, SampleFormat fromFormat, void* to,
                               SampleFormat toFormat, std::size_t count) {
    // Only a crossing between integer and float is scaled. From int16 to int32 the value is kept,
    // so 1000 stays 1000 and is not shifted up.
    if (isInteger(fromFormat) == isInteger(toFormat)) {
        convertSamples(from, fromFormat, to, toFormat, count);
        return;
    }
    // From int16 to float the factor is 1/32768, so 16384 becomes 0.5. Every factor here is a
    // power of two, so the multiplication itself adds no rounding error for samples in the usual
    // range.
    const double factor = fullScaleOf(toFormat) / fullScaleOf(fromFormat);
    switch (fromFormat) {
    case SampleFormat::FLOAT64:
        scaleFrom<double>(from, to, toFormat, count, factor);
        return;
    case SampleFormat::FLOAT32:
        scaleFrom<float>(from, to, toFormat, count, factor);
        return;
    case SampleFormat::INT32:
        scaleFrom<std::int32_t>(from, to, toFormat, count, factor);
        return;
    case SampleFormat::INT16:
        scaleFrom<std::int16_t>(from, to, toFormat, count, factor);
        return;
    }
}

} // namespace tovanrecording
