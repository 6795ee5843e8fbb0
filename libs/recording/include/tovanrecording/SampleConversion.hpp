#pragma once

#include <tovanrecording/RecordingFormat.hpp>

#include <cstddef>

namespace tovanrecording {

// Copies count samples from one sample format into another. The same format copies exactly; a
// wider format takes every value of a narrower one exactly (int16 into int32, float32 into
// float64, any integer into float64); into an integer format a value is rounded to the nearest
// integer and saturated to the format's range, NaN becoming 0. to must hold count samples of
// toFormat and not overlap from.
void convertSamples(const void* from, SampleFormat fromFormat, void* to, SampleFormat toFormat,
                    std::size_t count);

// The value that stands for full scale in a sample format: 32768 in int16, 2147483648 in int32
// and 1 in the float formats (a power of two, so that an integer sample scaled to a float and
// back comes back exactly).
double fullScaleOf(SampleFormat format);

// As convertSamples, but between a float and an integer format ±1.0 is full scale, as libsndfile
// converts: a float value is multiplied by the integer format's full scale, then rounded and
// saturated (1.0 becomes 32767 in int16, -1.0 becomes -32768), and an integer value is divided
// by it. Between two float or two integer formats it is convertSamples.
void convertSamplesAtFullScale(const void* from, SampleFormat fromFormat, void* to,
                               SampleFormat toFormat, std::size_t count);

} // namespace tovanrecording
