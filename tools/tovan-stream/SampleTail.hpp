#pragma once

#include "SampleObserver.hpp"

#include <chrono>
#include <deque>
#include <vector>

namespace tovanstream {

// Keeps the last second of one direction's samples (all of a shorter run), for the picture:
// whole data, each stamped with when it was seen, and never more than MAX_SAMPLES.
class SampleTail : public SampleObserver {
public:
    static constexpr std::size_t MAX_SAMPLES = 1u << 22;

    void observe(const SampleView& samples) override;

    // The kept samples, oldest first.
    std::vector<double> samples() const;
    // The position in the direction's whole stream of the first kept sample.
    unsigned long long firstPosition() const { return seen - kept; }

private:
    using Clock = std::chrono::steady_clock;
    struct Datum {
        Clock::time_point time;
        std::vector<double> samples;
    };

    std::deque<Datum> data;
    std::size_t kept = 0;
    unsigned long long seen = 0;
};

} // namespace tovanstream
