/*
 * Wraps dlopen, dlsym and dlclose so that the handle lives exactly as long as the object.
 */
#include "ModuleFile.hpp"

#include <dlfcn.h>

namespace tovanstream {

ModuleFile::ModuleFile(const std::string& path) {
    // Clears any older error, so that the text read below belongs to this dlopen.
    dlerror();
    module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* const error = path.empty() ? "no module is named" : dlerror();
        reason = error != nullptr ? error : "unknown reason";
    }
}

ModuleFile::~ModuleFile() {
    if (module != nullptr) {
        dlclose(module);
    }
}

ModuleFile::Function ModuleFile::function(const char* name) const {
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Function>(dlsym(module, name));
}

} // namespace tovanstream
