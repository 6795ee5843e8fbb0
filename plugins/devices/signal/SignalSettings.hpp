#pragma once

#include <tovandevkit/OptionTable.hpp>
#include <tovanplugin/device/PropertyList.hpp>

#include <string>

namespace tovansamples {

// How the signal device produces and consumes samples. Every member is the option of the same
// name, read at init or at open; its range, default and help are declared once, in options(),
// from which the device reads its options and its module describes them. init reports every
// setting back as a custom property.
struct SignalSettings {
    std::string waveform;
    double sampleRate{};
    unsigned long long bufferSize{};
    double frequency{};
    double amplitude{};
    unsigned long long totalSamples{};
    std::string sampleFormat;
    std::string pace;

    // The device's options, bound to these members.
    static const tovandevkit::OptionTable<SignalSettings>& options();
    // Every option at its default.
    static SignalSettings defaults() { return options().defaults(); }

    // These settings changed by the options, or an exception "tovan:signal:unknownOption" /
    // "tovan:signal:badOptionValue" with nothing changed.
    SignalSettings withOptions(const tovanplugin::device::PropertyList& list) const {
        return options().read(*this, list);
    }
    // Appends one record per setting, and the device's name, to customProperties.
    void report(tovanplugin::device::PropertyList& customProperties) const;
    // Pace=fast: no clock, input is made as fast as it is read and output taken as fast as it is
    // written.
    bool isFast() const { return pace == "fast"; }
    // One sentence that tells what the device will do.
    std::string describe() const;
};

} // namespace tovansamples
