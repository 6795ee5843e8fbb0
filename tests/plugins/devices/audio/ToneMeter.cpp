/*
 * Measures the frequency and level of a tone in recorded samples, and makes sine samples of a
 * known frequency and amplitude.
 */
#include "ToneMeter.hpp"

#include <cmath>

namespace audiotest {

ToneReading readTone(const std::vector<double>& samples, double rate, double threshold,
                     double settle, double seconds) {
    ToneReading reading;
    std::size_t start = 0;
    while (start < samples.size() && std::fabs(samples[start]) < threshold) {
        ++start;
    }
    start += static_cast<std::size_t>(settle * rate);
    const std::size_t end = start + static_cast<std::size_t>(seconds * rate);
    // Also catches a recording that never reaches the threshold, as start is then already at the
    // end.
    if (end > samples.size()) {
        return reading;
    }
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    std::size_t crossings = 0;
    for (std::size_t i = start + 1; i < end; ++i) {
        if (samples[i - 1] < 0.0 && samples[i] >= 0.0) {
            // A straight line between the two samples places the crossing: -1 at index 10 and 3 at
            // index 11 give 10.25.
            const double at =
                static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            firstCrossing = crossings == 0 ? at : firstCrossing;
            lastCrossing = at;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return reading;
    }
    // The power over whole periods only, between the first and the last crossing.
    double power = 0.0;
    const auto from = static_cast<std::size_t>(std::ceil(firstCrossing));
    const auto to = static_cast<std::size_t>(std::floor(lastCrossing));
    for (std::size_t i = from; i <= to; ++i) {
        power += samples[i] * samples[i];
    }
    reading.found = true;
    // 11 crossings span 10 periods; over 480 samples at 48000 Hz that is 1000 Hz.
    reading.frequency = static_cast<double>(crossings - 1) * rate / (lastCrossing - firstCrossing);
    // A sine of amplitude A has a mean square of A²/2, hence the factor 2.
    reading.amplitude = std::sqrt(2.0 * power / static_cast<double>(to - from + 1));
    return reading;
}

std::vector<double> sine(double frequency, double amplitude, double rate, std::size_t count) {
    std::vector<double> samples(count);
    // Radians per sample: 1000 Hz at 48000 Hz takes 48 samples a period, starting at phase 0.
    const double step = 2.0 * M_PI * frequency / rate;
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = amplitude * std::sin(step * static_cast<double>(i));
    }
    return samples;
}

} // namespace audiotest
