#pragma once

#include <tovandevkit/OptionTable.hpp>
#include <tovandevkit/contract.hpp>

#include <string>

namespace tovansamples {

// The audio device's options, declared with their ranges, defaults and help in options(). Device
// and HostApi choose the PortAudio device (AudioCatalog); Direction which of its sides the stream
// opens; the rest how the stream runs.
struct AudioSettings {
    std::string device;              // Device: a name or an index as PortAudio lists them
    std::string hostApi;             // HostApi: a host API's name or index
    std::string direction;           // Direction: both, in or out
    double sampleRate{};             // SampleRate
    unsigned long long channels{};   // Channels, both ways
    std::string sampleFormat;        // SampleFormat: int16, int32 or float32
    unsigned long long bufferSize{}; // BufferSize: frames per callback, 0 for PortAudio's choice
    std::string latency;             // Latency: low, high or seconds

    static const tovandevkit::OptionTable<AudioSettings>& options();

    tovandevkit::ElementType elementType() const;
    // The latency asked for in seconds, given the device's own low and high; throws
    // bravok::BkException "tovan:audio:badOptionValue" for a Latency that is none of the three.
    double latencySeconds(double deviceLow, double deviceHigh) const;
    bool wantsInput() const { return direction != "out"; }
    bool wantsOutput() const { return direction != "in"; }
};

} // namespace tovansamples
