#pragma once

#include <string>

namespace tovanstream {

// One plug-in module, loaded for the tool's own look at it (which factory it exports, its
// description) without making anything: the system loader only, never a factory. Loading does
// not throw; a module that cannot be loaded keeps the system's reason. The module is unloaded
// with this object, so nothing taken from it may be kept beyond. One source per system.
class ModuleFile {
public:
    using Function = void (*)();

    explicit ModuleFile(const std::string& path);
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;
    ~ModuleFile();

    bool isLoaded() const { return module != nullptr; }
    // Why the module could not be loaded, in the system's words.
    const std::string& failure() const { return reason; }
    // The exported function of that name, or null.
    Function function(const char* name) const;

private:
    void* module = nullptr;
    std::string reason;
};

} // namespace tovanstream
