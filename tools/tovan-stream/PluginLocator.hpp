#pragma once

#include <string>

namespace tovanstream {

// Where the tool finds plug-ins: a path as given, a short name ("signal", "numeric") of a
// sample plug-in in the plug-in folder beside the tool (the same relative path in the build tree
// and in an installed tree), or a file name without a folder ("my_device.so"), which is the file
// of the current folder when there is one, else left to the library (the library path).
class PluginLocator {
public:
    // argv0 is used only where the system cannot tell the tool's own path.
    explicit PluginLocator(const char* argv0);

    std::string pluginDirectory() const { return directory; }
    // A name without a folder separator or a dot is a sample plug-in: tovan_NAME_device. A file
    // of the current folder named without a folder comes back as "./NAME".
    std::string device(const std::string& nameOrPath) const;
    // Likewise tovan_NAME_converter.
    std::string converter(const std::string& nameOrPath) const;

private:
    std::string resolve(const std::string& nameOrPath, const char* kind) const;

    std::string directory;
};

} // namespace tovanstream
