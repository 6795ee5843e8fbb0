#pragma once

#include <chrono>
#include <cstdint>

namespace tovansamples {

// The signal device's clock: how many samples are due at the sample rate since the side was
// opened, and how long until a given sample is due.
class Pace {
public:
    using Clock = std::chrono::steady_clock;

    void start(double samplesPerSecond) {
        rate = samplesPerSecond;
        origin = Clock::now();
    }

    unsigned long long due() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - origin).count();
        return static_cast<unsigned long long>(seconds * rate);
    }

    // Seconds until sample number `sample` is due; 0 when it is due already.
    double secondsUntil(unsigned long long sample) const {
        const double seconds = std::chrono::duration<double>(Clock::now() - origin).count();
        const double wait = static_cast<double>(sample) / rate - seconds;
        return wait > 0.0 ? wait : 0.0;
    }

    // When sample number `sample` is due, in nanoseconds of Clock (the host's monotonic clock).
    std::int64_t timeOf(unsigned long long sample) const {
        const std::chrono::duration<double> offset(static_cast<double>(sample) / rate);
        return std::chrono::duration_cast<std::chrono::nanoseconds>(origin.time_since_epoch() +
                                                                    offset)
            .count();
    }

private:
    double rate = 1.0;
    Clock::time_point origin = Clock::now();
};

} // namespace tovansamples
