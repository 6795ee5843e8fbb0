#include "ToneSource.hpp"

#include <cmath>

namespace tovanstream {

namespace {
constexpr double TWO_PI = 6.283185307179586;
constexpr unsigned long long PERIOD = 64;
} // namespace

const std::vector<double>& ToneSource::next(unsigned int count) {
    if (fresh && pending.size() == count) {
        return pending;
    }
    pending.resize(count);
    for (unsigned int i = 0; i < count; ++i) {
        const double phase = static_cast<double>((position + i) % PERIOD) / PERIOD;
        pending[i] = AMPLITUDE * std::sin(TWO_PI * phase);
    }
    fresh = true;
    return pending;
}

void ToneSource::accepted() {
    position += pending.size();
    fresh = false;
}

} // namespace tovanstream
