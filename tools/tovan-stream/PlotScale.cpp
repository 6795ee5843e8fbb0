#include "PlotScale.hpp"

#include "NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace tovanstream {

namespace {

// The smallest of 1, 2, 5 times a power of ten that is at least raw.
double roundStep(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw * (1.0 - 1e-12)) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

// Decimals that write every multiple of step exactly: 0.25 -> 2, 5 -> 0.
int decimalsOf(double step) {
    int decimals = 0;
    while (decimals < 12 && std::fabs(step * std::pow(10.0, decimals) -
                                      std::round(step * std::pow(10.0, decimals))) >
                                1e-6 * step * std::pow(10.0, decimals)) {
        ++decimals;
    }
    return decimals;
}

} // namespace

PlotScale PlotScale::around(double low, double high, int maxTicks, bool wholeSteps) {
    if (!std::isfinite(low) || !std::isfinite(high)) {
        return PlotScale(0.0, 1.0, 0.2);
    }
    if (low > high) {
        std::swap(low, high);
    }
    if (high - low <= std::fabs(high) * 1e-12) {
        const double room = low == 0.0 ? 1.0 : std::fabs(low) * 0.1;
        low -= room;
        high += room;
    }
    double step = roundStep((high - low) / std::max(maxTicks, 1));
    if (wholeSteps) {
        step = std::max(step, 1.0);
    }
    // Limits out to whole steps; a rounding that then needs more steps takes the next step. A
    // value past a step by less than a five-hundredth of the range (a run of 1.0001 s) rounds in.
    const double slack = (high - low) / 500.0;
    for (;;) {
        const double from = std::floor((low + slack) / step) * step;
        const double to = std::ceil((high - slack) / step) * step;
        if ((to - from) / step <= maxTicks + 1e-9) {
            return PlotScale(from, to, step);
        }
        step = roundStep(step * 1.5);
    }
}

PlotScale PlotScale::fitted(double low, double high, int maxTicks, bool wholeSteps) {
    const PlotScale rounded = around(low, high, maxTicks, wholeSteps);
    if (!(high > low) || (rounded.to - rounded.from) * 0.9 <= high - low) {
        return rounded;
    }
    PlotScale tight(low, high, rounded.stride);
    // As many ticks as asked for between the limits, at the finer step where it gives them.
    const double finer = roundStep(rounded.stride / 2.5);
    if ((high - low) / finer <= maxTicks) {
        tight.stride = finer;
    }
    return tight;
}

std::vector<double> PlotScale::ticks() const {
    std::vector<double> all;
    const auto first = static_cast<long long>(std::ceil(from / stride - 1e-9));
    const auto last = static_cast<long long>(std::floor(to / stride + 1e-9));
    for (long long index = first; index <= last; ++index) {
        const double value = static_cast<double>(index) * stride;
        all.push_back(std::fabs(value) < stride * 1e-9 ? 0.0 : value);
    }
    return all;
}

std::string PlotScale::label(double value) const {
    if (value == 0.0) {
        return "0";
    }
    if (stride >= 1e9 || stride < 1e-6) {
        // Steps this far from 1 in plain digits are too long for the picture (1e300) or round
        // to "0" (1e-300): the mantissa at the exponent of the largest limit, "2.5e-7".
        const double largest = std::fmax(std::fabs(from), std::fabs(to));
        const int exponent = static_cast<int>(std::floor(std::log10(largest)));
        const double power = std::pow(10.0, exponent);
        return NumberText::plain(value / power, decimalsOf(stride / power)) + "e" +
               std::to_string(exponent);
    }
    const double unit = stride >= 1e6 ? 1e6 : stride >= 1e3 ? 1e3 : 1.0;
    const char* const suffix = unit == 1e6 ? "M" : unit == 1e3 ? "k" : "";
    return NumberText::plain(value / unit, decimalsOf(stride / unit)) + suffix;
}

} // namespace tovanstream
