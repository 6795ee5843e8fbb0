#include "SoapySettings.hpp"

namespace tovansamples {

const tovandevkit::OptionTable<SoapySettings>& SoapySettings::options() {
    static const auto table =
        tovandevkit::OptionTable<SoapySettings>("tovan:soapy")
            .text("Args", &SoapySettings::args, "",
                  "the SoapySDR device's arguments, e.g. driver=rtlsdr,serial=01; empty: the "
                  "first device found")
            .word("Direction", &SoapySettings::direction, {"in", "out", "both"}, "in",
                  "which of the device's streams to open: receive, transmit or both")
            .whole("Channel", &SoapySettings::channel, {0, 1023}, 0,
                   "the device's channel, both ways")
            .real("SampleRate", &SoapySettings::sampleRate, {1.0, 1.0e11}, 1.0e6,
                  "frames per second; when not given, the device's own")
            .real("Frequency", &SoapySettings::frequency, {0.0, 1.0e12}, 1.0e8,
                  "the centre frequency in Hz; when not given, the device's own")
            .real("Gain", &SoapySettings::gain, {-1000.0, 1000.0}, 0.0,
                  "the overall gain in dB; when not given, the device's own")
            .keyed("Gain.", &SoapySettings::namedGains,
                   "the gain in dB of one named element, e.g. Gain.LNA=20")
            .real("Bandwidth", &SoapySettings::bandwidth, {0.0, 1.0e11}, 0.0,
                  "the filter bandwidth in Hz; when not given, the device's own")
            .text("Antenna", &SoapySettings::antenna, "",
                  "the antenna's name; when not given, the device's own")
            .text("Format", &SoapySettings::format, "",
                  "the stream format, one the device offers: CF64, CF32, CS32, CS16, F64, F32, "
                  "S32 or S16; empty: the device's native format where it is one of those, else "
                  "CF32")
            .whole("BufferSize", &SoapySettings::bufferSize, {1, 1048576}, 4096,
                   "frames per input buffer at most")
            .keyed("Setting.", &SoapySettings::settings,
                   "a setting of the device, written with writeSetting, e.g. Setting.biastee=true");
    return table;
}

SoapySettings SoapySettings::withOptions(const tovanplugin::device::PropertyList& list) const {
    SoapySettings changed = options().read(*this, list);
    for (const tovanplugin::IPropertyInfo* const record : list) {
        changed.given.insert(record->getName());
    }
    return changed;
}

} // namespace tovansamples
