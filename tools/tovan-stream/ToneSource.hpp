#pragma once

#include <vector>

namespace tovanstream {

// The data the tool writes: a sine of amplitude 0.5 and a period of 64 samples, continued from
// one datum to the next. A datum that the stream refuses is offered again unchanged.
class ToneSource {
public:
    static constexpr double AMPLITUDE = 0.5;

    // The next `count` samples, or the pending datum when it has that size.
    const std::vector<double>& next(unsigned int count);
    // The pending datum was accepted: the next one continues after it.
    void accepted();

private:
    std::vector<double> pending;
    unsigned long long position = 0;
    bool fresh = false;
};

} // namespace tovanstream
