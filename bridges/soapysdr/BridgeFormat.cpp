/*
 * Converts between double samples and the memory layouts of the stream formats, driven by one
 * table. Both directions test for 8-byte elements first, then for integers, and treat the rest as
 * float; a complex format only widens the step to two elements. The caller's memory must hold
 * frames times frameBytes() bytes.
 */
#include "BridgeFormat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovansoapy {

namespace {

const BridgeFormat FORMATS[] = {
    {"F64", false, false, 8}, {"CF32", true, false, 4}, {"CS16", true, true, 2},
    {"F32", false, false, 4}, {"S16", false, true, 2},
};

std::int16_t toInt16(double value) {
    // NaN has no integer value to cast to, so it becomes silence.
    if (std::isnan(value)) {
        return 0;
    }
    // Clipped before the cast, which is undefined for a value out of range: 0.5 gives 16384, while
    // 1.5 gives 49151 and is cut to 32767.
    return static_cast<std::int16_t>(
        std::max(-32767.0, std::min(32767.0, std::round(value * 32767.0))));
}

} // namespace

const BridgeFormat* BridgeFormat::byName(const std::string& name) {
    for (const BridgeFormat& format : FORMATS) {
        if (name == format.name) {
            return &format;
        }
    }
    return nullptr;
}

std::vector<std::string> BridgeFormat::names() {
    std::vector<std::string> all;
    for (const BridgeFormat& format : FORMATS) {
        all.emplace_back(format.name);
    }
    return all;
}

void BridgeFormat::fromSamples(const double* samples, std::size_t frames, void* out) const {
    const std::size_t step = complex ? 2 : 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = i * step;
        // No Q is written here: the one 8-byte format, F64, is real.
        if (elementBytes == 8) {
            static_cast<double*>(out)[at] = samples[i];
        } else if (integer) {
            static_cast<std::int16_t*>(out)[at] = toInt16(samples[i]);
            if (complex) {
                static_cast<std::int16_t*>(out)[at + 1] = 0;
            }
        } else {
            static_cast<float*>(out)[at] = static_cast<float>(samples[i]);
            if (complex) {
                static_cast<float*>(out)[at + 1] = 0.0f;
            }
        }
    }
}

void BridgeFormat::toSamples(const void* in, std::size_t frames,
                             std::vector<double>& samples) const {
    const std::size_t step = complex ? 2 : 1;
    samples.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = i * step;
        if (elementBytes == 8) {
            samples[i] = static_cast<const double*>(in)[at];
        } else if (integer) {
            // Dividing by 32768 keeps -32768 at exactly -1.0, while 32767 comes back as about
            // 0.99997.
            samples[i] = static_cast<const std::int16_t*>(in)[at] / 32768.0;
        } else {
            samples[i] = static_cast<const float*>(in)[at];
        }
    }
}

} // namespace tovansoapy
