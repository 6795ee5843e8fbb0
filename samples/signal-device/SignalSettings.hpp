#pragma once

#include <tovanplugin/device/PropertyList.hpp>

#include <string>

namespace tovansamples {

// How the signal device produces and consumes samples. Options of the same names set them, at
// init or at open; init reports every one of them back as a custom property.
struct SignalSettings {
    std::string waveform = "sine";        // Waveform: sine, square or counter
    double sampleRate = 1000.0;           // SampleRate: samples per second, both directions
    unsigned long long bufferSize = 100;  // BufferSize: samples per input buffer; output lead
    double frequency = 10.0;              // Frequency: cycles per second of sine and square
    double amplitude = 1.0;               // Amplitude: peak value of sine and square
    unsigned long long totalSamples = 0;  // TotalSamples: done after so many each way; 0: never
    std::string sampleFormat = "float64"; // SampleFormat: float64, float32, int32 or int16

    // These settings changed by the options, or an exception "tovan:signal:unknownOption" /
    // "tovan:signal:badOptionValue" with nothing changed.
    SignalSettings withOptions(const tovanplugin::device::PropertyList& options) const;
    // Appends one record per setting, and the device's name, to customProperties.
    void report(tovanplugin::device::PropertyList& customProperties) const;
    // One sentence that tells what the device will do.
    std::string describe() const;
};

} // namespace tovansamples
