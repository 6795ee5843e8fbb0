#pragma once

#include <string>
#include <vector>

namespace tovansoapy {

// One option of a tovancore device, as its module's description gives it.
struct CatalogOption {
    std::string name;
    std::string type; // real, whole, word, text or flag
    std::string min;  // numbers' text, empty where they do not apply
    std::string max;
    std::vector<std::string> choices;
    std::string defaultValue;
    std::string help;
};

// One tovancore device module of the plug-in folder, and what its description says.
struct CatalogEntry {
    std::string name; // "signal" for tovan_signal_device.so
    std::string path;
    std::string description;
    bool hasInput = false;
    bool hasOutput = false;
    std::vector<CatalogOption> options;

    const CatalogOption* option(const std::string& optionName) const;
};

// The tovancore devices that SoapySDR applications may open through this module: every device
// module of the plug-in folder that describes itself, but the SoapySDR device (which would open
// this module again). Each module is loaded for its description only and unloaded again; a module
// that does not load or describes itself in a text that does not parse is left out.
class DeviceCatalog {
public:
    explicit DeviceCatalog(std::string pluginFolder) : folder(std::move(pluginFolder)) {}

    // The plug-in folder beside this module, as it is installed (and as the build tree has it).
    static std::string installedFolder();

    std::vector<CatalogEntry> list() const;
    // The device of that name; std::runtime_error naming the devices there are when none is.
    CatalogEntry find(const std::string& name) const;
    std::string converterPath() const;

private:
    std::string folder;
};

} // namespace tovansoapy
