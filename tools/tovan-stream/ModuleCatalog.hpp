#pragma once

#include "PluginSearchPath.hpp"

#include <string>
#include <vector>

namespace tovanstream {

// One module file on the search path and what it is.
struct ModuleEntry {
    std::string path;
    // "device", "converter", "device and converter", "no plug-in" (a module with neither
    // factory) or "not loadable".
    std::string kind;
    // The short name that --device (--converter for a converter) takes for it, such as
    // "signal"; empty when the module is no plug-in, or when a module earlier on the search
    // path answers to the same name (the path then names this one).
    std::string name;
    // Devices: the one line of their describeDevice, empty when they have none.
    std::string description;
    // Why the module could not be loaded, or why its description could not be read.
    std::string failure;
};

// Looks at module files without making anything: which factory each exports
// ("createDevice", "createConverter") and, for a device, its description.
class ModuleCatalog {
public:
    // Every module of the search path, in its order.
    static std::vector<ModuleEntry> survey(const PluginSearchPath& search);
    static ModuleEntry examine(const std::string& path);
};

} // namespace tovanstream
