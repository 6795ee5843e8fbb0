#pragma once

#include <string>
#include <vector>

namespace tovanstream {

// One axis of a picture: limits rounded out to whole steps of 1, 2 or 5 times a power of ten,
// and a tick at each step, so that a reader can take values off the grid.
class PlotScale {
public:
    // The scale that holds low to high in at most maxTicks steps (but for a value past a limit
    // by less than a five-hundredth of the range); a single value is given room around it.
    // wholeSteps: the step is never below 1 (sample numbers, counts).
    static PlotScale around(double low, double high, int maxTicks, bool wholeSteps = false);
    // As around(), but where rounding out would leave more than a tenth of the axis empty, the
    // limits are low and high themselves, with the ticks at the round steps between them.
    static PlotScale fitted(double low, double high, int maxTicks, bool wholeSteps = false);

    double low() const { return from; }
    double high() const { return to; }
    double step() const { return stride; }
    // Every whole step from low to high.
    std::vector<double> ticks() const;
    // A tick's label with the decimals its step needs, thousands as "k" and millions as "M"
    // where the step is that large: 0.25 -> "0.25", 48000 -> "48k" (step 1000); a step of 1e9
    // or more, or below 1e-6, at the exponent of the larger limit: "-0.5e300".
    std::string label(double value) const;

private:
    PlotScale(double from, double to, double stride) : from(from), to(to), stride(stride) {}

    double from;
    double to;
    double stride;
};

} // namespace tovanstream
