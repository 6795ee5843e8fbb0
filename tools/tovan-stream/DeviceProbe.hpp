#pragma once

#include "DeviceProfile.hpp"

#include <tovandevkit/DeviceDescription.hpp>

#include <map>
#include <optional>
#include <string>

namespace tovanstream {

// What a device is, without streaming: its describeDevice when the module exports one;
// otherwise found by trying: which streams a channel has (the directions), whether a channel
// with limit 0 for a direction can be built (polled) or is refused (pushing), and the custom
// properties that init with no options reports. With options (--probe DEVICE --option ...),
// also the custom properties that init with those options reports: what the device it chose
// offers, for a device that reports it (the SoapySDR device's "Offers.*"). No channel is ever
// opened. Errors of the loader, the factory or init pass unchanged.
class DeviceProbe {
public:
    static DeviceProfile probe(const std::string& devicePath, const std::string& converterPath,
                               const std::map<std::string, std::string>& options = {});
    // The module's describeDevice only, with nothing made or opened; empty when the module
    // cannot be loaded, exports no description or gives one that does not read.
    static std::optional<DeviceProfile> description(const std::string& devicePath);

private:
    static DeviceProfile described(tovandevkit::DescribeDeviceFcn describe,
                                   const std::string& devicePath);
    static DeviceProfile byChannel(const std::string& devicePath, const std::string& converterPath);
    static std::map<std::string, std::string>
    propertiesWith(const std::string& devicePath, const std::string& converterPath,
                   const std::map<std::string, std::string>& options);
};

} // namespace tovanstream
