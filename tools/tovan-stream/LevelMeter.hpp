#pragma once

#include "SampleObserver.hpp"

#include <cmath>
#include <vector>

namespace tovanstream {

// The input's level for the progress line: the largest magnitude since the last look, as a
// share of the largest seen in the whole run.
class LevelMeter : public SampleObserver {
public:
    void observe(const std::vector<double>& samples) override {
        for (const double sample : samples) {
            recent = std::fmax(recent, std::fabs(sample));
        }
        loudest = std::fmax(loudest, recent);
    }

    // From 0 to 1; starts the next look.
    double take() {
        const double level = loudest > 0.0 ? recent / loudest : 0.0;
        recent = 0.0;
        return level;
    }

private:
    double recent = 0.0;
    double loudest = 0.0;
};

} // namespace tovanstream
