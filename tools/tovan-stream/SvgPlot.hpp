#pragma once

#include "RunFigures.hpp"
#include "RunTimeline.hpp"
#include "SampleTail.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace tovanstream {

// The picture of a run, as one SVG document written directly: the input waveform and the output
// waveform (the last second of each, all of a shorter run), then the throughput and the queue
// fill of each direction over the run's time. Each waveform's line carries what it plots for a
// program to read back: data-first (the stream position of its first sample), data-y-min and
// data-y-max (the values at the bottom and the top of its box) and, when every sample is a
// point, data-samples (the values, in order).
class SvgPlot {
public:
    // At most this many samples are drawn one point each; more are drawn as the lowest and
    // highest of each of as many columns.
    static constexpr std::size_t MAX_POINTS = 2000;

    SvgPlot(const RunFigures& figures, const SampleTail& input, const SampleTail& output,
            const RunTimeline& timeline);

    void render(std::ostream& out) const;
    // Throws bravok::BkException "tovan:stream:couldNotWritePlot" when the file cannot be
    // written.
    void write(const std::string& path) const;

private:
    const RunFigures& figures;
    const SampleTail& input;
    const SampleTail& output;
    const RunTimeline& timeline;
};

} // namespace tovanstream
