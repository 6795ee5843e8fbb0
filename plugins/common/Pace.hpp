#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace tovansamples {

// The signal device's clock: how many samples are due at the sample rate since the side was
// opened, and how long until a given sample is due.
class Pace {
public:
    using Clock = std::chrono::steady_clock;

    // A rate below the lowest (0, negative, NaN) or above the highest (infinite) is taken as
    // that bound, so that every figure below converts without overflow.
    void start(double samplesPerSecond) {
        rate = samplesPerSecond > LOWEST_RATE ? samplesPerSecond : LOWEST_RATE;
        if (!(rate <= HIGHEST_RATE)) {
            rate = HIGHEST_RATE;
        }
        origin = Clock::now();
    }

    // Saturates at the largest count rather than wrapping past it.
    unsigned long long due() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - origin).count();
        const double samples = seconds * rate;
        if (!(samples < MOST_SAMPLES)) {
            return samples > 0.0 ? std::numeric_limits<unsigned long long>::max() : 0;
        }
        return samples > 0.0 ? static_cast<unsigned long long>(samples) : 0;
    }

    // Seconds until sample number `sample` is due; 0 when it is due already.
    double secondsUntil(unsigned long long sample) const {
        const double seconds = std::chrono::duration<double>(Clock::now() - origin).count();
        const double wait = static_cast<double>(sample) / rate - seconds;
        return wait > 0.0 ? wait : 0.0;
    }

    // When sample number `sample` is due, in nanoseconds of Clock (the host's monotonic clock).
    // A time past about 146 years after the origin is taken as that time.
    std::int64_t timeOf(unsigned long long sample) const {
        const double seconds = static_cast<double>(sample) / rate;
        const std::chrono::duration<double> offset(seconds < LATEST_SECONDS ? seconds
                                                                            : LATEST_SECONDS);
        return std::chrono::duration_cast<std::chrono::nanoseconds>(origin.time_since_epoch() +
                                                                    offset)
            .count();
    }

private:
    static constexpr double LOWEST_RATE = 1.0e-3;
    static constexpr double HIGHEST_RATE = 1.0e12;
    // 2^64, the first count that unsigned long long cannot hold.
    static constexpr double MOST_SAMPLES = 18446744073709551616.0;
    // 2^62 nanoseconds: added to any steady clock's reading, still a 64-bit count.
    static constexpr double LATEST_SECONDS = 4611686018.427387904;

    double rate = 1.0;
    Clock::time_point origin = Clock::now();
};

} // namespace tovansamples
