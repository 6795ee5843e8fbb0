#include "SampleTail.hpp"

namespace tovanstream {

void SampleTail::observe(const SampleView& view) {
    const std::vector<double>& samples = view.asDoubles();
    const Clock::time_point now = Clock::now();
    data.push_back(Datum{now, samples});
    kept += samples.size();
    seen += samples.size();
    while (data.size() > 1 &&
           (now - data.front().time > std::chrono::seconds(1) || kept > MAX_SAMPLES)) {
        kept -= data.front().samples.size();
        data.pop_front();
    }
}

std::vector<double> SampleTail::samples() const {
    std::vector<double> all;
    all.reserve(kept);
    for (const Datum& datum : data) {
        all.insert(all.end(), datum.samples.begin(), datum.samples.end());
    }
    return all;
}

} // namespace tovanstream
