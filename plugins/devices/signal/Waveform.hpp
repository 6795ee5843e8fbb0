#pragma once

#include "SignalSettings.hpp"

#include <tovandevkit/ISampleBuffer.hpp>

#include <cstdint>
#include <string>

namespace tovansamples {

// Makes the signal device's input buffers: samples first to first + count - 1 of the waveform, in
// the sample format of the settings. Pure: runs on whichever thread reads the device.
class Waveform {
public:
    explicit Waveform(const SignalSettings& settings);

    // A new tovandevkit::SampleBuffer, which belongs to the caller: one channel at the sample
    // rate, its first sample due at firstSampleTime on the host's monotonic clock, the end of
    // the stream when `last`.
    tovanplugin::IDataBuffer* makeBuffer(unsigned long long first, unsigned int count,
                                         std::int64_t firstSampleTime, bool last) const;
    // Sample number index, before it is stored in the sample format: a sine or square as a
    // fraction of full scale (Amplitude), which an integer format multiplies by its full scale
    // (32768 in int16, 2147483648 in int32; then rounded and saturated). The counter counts 0, 1,
    // 2, ... in the format's units and starts again at 0 past the largest integer that the format
    // holds exactly.
    double valueAt(unsigned long long index) const;

private:
    // The waveform's and the sample format's names, told apart once rather than for every
    // sample or buffer.
    enum class Shape { SINE, SQUARE, COUNTER };
    enum class Format { FLOAT64, FLOAT32, INT32, INT16 };
    static Shape shapeOf(const std::string& name);
    static Format formatOf(const std::string& name);

    static constexpr unsigned int SINE_ANCHOR = 64;

    template <typename T>
    void fillSine(T* out, unsigned long long first, unsigned int count) const;
    template <typename T>
    void fillCounter(T* out, unsigned long long first, unsigned int count) const;
    template <typename T>
    tovandevkit::ISampleBuffer* fill(unsigned long long first, unsigned int count,
                                     std::int64_t firstSampleTime, bool last) const;

    SignalSettings settings;
    Shape shape;
    Format format;
    unsigned long long counterPeriod;
};

} // namespace tovansamples
