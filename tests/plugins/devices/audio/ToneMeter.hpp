#pragma once

#include <cstddef>
#include <vector>

namespace audiotest {

// What a stretch of one channel's samples holds: its frequency from the rising zero crossings
// (interpolated between samples), and its level as the amplitude of a sine of the same power.
struct ToneReading {
    bool found = false;
    double frequency = 0.0; // Hz
    double amplitude = 0.0; // in the samples' own scale
};

// The tone in samples at rate, from the first sample above threshold on, leaving out the next
// settle seconds and reading the seconds after them.
ToneReading readTone(const std::vector<double>& samples, double rate, double threshold,
                     double settle, double seconds);

std::vector<double> sine(double frequency, double amplitude, double rate, std::size_t count);

} // namespace audiotest
