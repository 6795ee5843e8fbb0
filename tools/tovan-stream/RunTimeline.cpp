/*
 * Keeps the run's points in call order and turns queue counts into shares: 1024 of 4096 gives
 * 0.25.
 */
#include "RunTimeline.hpp"

namespace tovanstream {

void RunTimeline::record(const Point& point) { kept.push_back(point); }

double RunTimeline::fill(unsigned int queued, unsigned int limit) {
    return limit == 0 ? -1.0 : static_cast<double>(queued) / static_cast<double>(limit);
}

} // namespace tovanstream
