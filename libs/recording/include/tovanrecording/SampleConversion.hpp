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

} // namespace tovanrecording
