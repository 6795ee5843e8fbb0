#pragma once

#include <vector>

namespace tovanstream {

// The run over time, for the picture: at each look, the samples moved so far each way and how
// full each queue was. The run looks a few times a second and once at its end.
class RunTimeline {
public:
    struct Point {
        double seconds = 0.0;
        unsigned long long samplesRead = 0;
        unsigned long long samplesWritten = 0;
        // Share of the limit, from 0 to 1; -1 where the direction is not streamed or is
        // synchronous (no queue).
        double inputFill = -1.0;
        double outputFill = -1.0;
    };

    static constexpr double INTERVAL_SECONDS = 0.1;

    void record(const Point& point);
    const std::vector<Point>& points() const { return kept; }
    // Share of the limit, or -1 for a synchronous stream.
    static double fill(unsigned int queued, unsigned int limit);

private:
    std::vector<Point> kept;
};

} // namespace tovanstream
