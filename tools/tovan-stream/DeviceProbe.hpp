#pragma once

#include "DeviceProfile.hpp"

#include <string>

namespace tovanstream {

// What a device is, without streaming: its describeDevice when the module exports one;
// otherwise found by trying: which streams a channel has (the directions), whether a channel
// with limit 0 for a direction can be built (polled) or is refused (pushing), and the custom
// properties that init with no options reports. No channel is ever opened. Errors of the
// loader, the factory or init pass unchanged.
class DeviceProbe {
public:
    static DeviceProfile probe(const std::string& devicePath, const std::string& converterPath);

private:
    static DeviceProfile byChannel(const std::string& devicePath, const std::string& converterPath);
};

} // namespace tovanstream
