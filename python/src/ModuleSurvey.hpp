#pragma once

#include <optional>
#include <string>

namespace tovanpython {

// What a plug-in module says about itself, read without making anything: which factories it
// exports and, for a device, the text of its describeDevice (tovandevkit/DeviceDescription.hpp).
// The module is loaded by the system's loader for the look and unloaded after it (a module that
// a channel holds stays loaded). Knows nothing of Python.
struct ModuleSurvey {
    // The longest description taken; a longer one is refused.
    static constexpr std::size_t MAX_DESCRIPTION_BYTES = 1 << 20;

    bool device = false;
    bool converter = false;
    // The description's text, copied; none when the module has no describeDevice.
    std::optional<std::string> description;

    // Throws bravok::BkException "tovan:python:couldNotLoad" naming path and the system's reason
    // when the module cannot be loaded, "tovan:python:badDescription" when its description is
    // longer than MAX_DESCRIPTION_BYTES.
    static ModuleSurvey of(const std::string& path);
};

} // namespace tovanpython
