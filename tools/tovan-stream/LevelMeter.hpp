#pragma once

#include "SampleObserver.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tovanstream {

// The input's level for the progress line: the largest magnitude since the last look, as a
// share of the largest seen in the whole run.
class LevelMeter : public SampleObserver {
public:
    // On the samples' own values: a share of the loudest is the same in any element type.
    void observe(const SampleView& samples) override {
        switch (samples.elementType()) {
        case tovandevkit::ElementType::FLOAT64:
            peakOf(static_cast<const double*>(samples.values()), samples.count());
            break;
        case tovandevkit::ElementType::FLOAT32:
            peakOf(static_cast<const float*>(samples.values()), samples.count());
            break;
        case tovandevkit::ElementType::INT32:
            peakOf(static_cast<const std::int32_t*>(samples.values()), samples.count());
            break;
        case tovandevkit::ElementType::INT16:
            peakOf(static_cast<const std::int16_t*>(samples.values()), samples.count());
            break;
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
    template <typename T>
    void peakOf(const T* values, std::size_t count) {
        for (std::size_t index = 0; index < count; ++index) {
            recent = std::fmax(recent, std::fabs(static_cast<double>(values[index])));
        }
    }

    double recent = 0.0;
    double loudest = 0.0;
};

} // namespace tovanstream
