#pragma once

#include "RunFigures.hpp"
#include "RunTimeline.hpp"
#include "SampleTail.hpp"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tovanstream {

// The picture of a run, as one SVG document written directly. A heading names the device by
// its short name, the options given and what moved. Then for each direction streamed (and no
// other) its waveform: the last second of it (all of a shorter run) over the time in the stream
// at the device's sample rate (sample numbers where none is known; the samples of several
// channels interleaved, a frame's samples side by side at its time), drawn sample by sample where
// there are at most two a pixel, else as the band from the lowest to the highest sample of each
// pixel column, beside a detail of its last 100 samples where the band hides the wave's shape. Then
// the throughput and the queue fill of each direction over the run's time. Every axis has ticks at
// round steps, a grid and limits rounded out to them; every line is named by a legend. A sample
// that is not finite (NaN, infinity) has no place on a scale and is not drawn, though data-samples
// keeps it.
//
// What is drawn is also there for a program to read back. Each waveform element carries
// data-first (the stream position of its first sample), data-y-min and data-y-max (the values
// at the bottom and the top of its box) and data-bottom and data-top (where those are drawn):
//   polyline class="waveform"  one point a sample; data-samples holds the values, in order
//   polygon class="envelope"   data-count samples in data-columns columns, column c taking the
//                              samples from count*c/columns up to count*(c+1)/columns: its
//                              points are each column's highest, left to right, then each
//                              column's lowest, right to left
//   polyline class="detail"    the last samples, one point each, with data-samples
// and the lines over the run's time are polyline class="series" named by data-name.
class SvgPlot {
public:
    using Options = std::map<std::string, std::string>;

    SvgPlot(const RunFigures& figures, const SampleTail& input, const SampleTail& output,
            const RunTimeline& timeline, Options options = {});

    void render(std::ostream& out) const;
    // Throws bravok::BkException "tovan:stream:couldNotWritePlot" when the file cannot be
    // written.
    void write(const std::string& path) const;

private:
    const RunFigures& figures;
    const SampleTail& input;
    const SampleTail& output;
    const RunTimeline& timeline;
    const Options options;
};

} // namespace tovanstream
