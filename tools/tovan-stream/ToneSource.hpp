#pragma once

#include "SampleSource.hpp"

#include <vector>

namespace tovanstream {

// The tone the tool writes by default: a sine of the given frequency and peak at the given
// sample rate, continued from one datum to the next.
class ToneSource : public SampleSource {
public:
    ToneSource(double frequency, double amplitude, double sampleRate);

    const std::vector<double>& next(unsigned int count) override;
    void accepted() override;

private:
    const double cyclesPerSample;
    const double amplitude;
    std::vector<double> pending;
    unsigned long long position = 0;
    bool fresh = false;
};

} // namespace tovanstream
