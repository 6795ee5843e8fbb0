#include "ToneSource.hpp"

#include <cmath>

namespace tovanstream {

namespace {
constexpr double TWO_PI = 6.283185307179586;
} // namespace

ToneSource::ToneSource(double frequency, double amplitude, double sampleRate)
    : cyclesPerSample(sampleRate > 0.0 ? frequency / sampleRate : 0.0), amplitude(amplitude) {}

const std::vector<double>& ToneSource::next(unsigned int count) {
    if (fresh && pending.size() == count) {
        return pending;
    }
    pending.resize(count);
    for (unsigned int i = 0; i < count; ++i) {
        // The phase from the sample's whole position, so that it stays exact over long runs.
        const double cycles = std::fmod(static_cast<double>(position + i) * cyclesPerSample, 1.0);
        pending[i] = amplitude * std::sin(TWO_PI * cycles);
    }
    fresh = true;
    return pending;
}

void ToneSource::accepted() {
    position += pending.size();
    fresh = false;
}

} // namespace tovanstream
