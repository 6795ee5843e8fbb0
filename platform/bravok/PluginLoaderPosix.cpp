#include <bravok/PluginLoaderSystem.hpp>

#include <cstring>

#include <dlfcn.h>

namespace bravok {
namespace systemloader {
namespace {

// dlerror() names the module itself.
std::string lastError() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown reason";
}

} // namespace

const char* const BARE_NAME_SEARCH =
    "on the library path (LD_LIBRARY_PATH and the system's library folders), not in the current "
    "folder";

// dlopen takes a name with a slash as a path and looks for any other name on the library path.
bool isBareName(const char* path) { return std::strchr(path, '/') == nullptr; }

void* openModule(const char* path, std::string& reason) {
    dlerror();
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        reason = lastError();
    }
    return module;
}

PluginLoader::Function findFunction(void* module, const char* name, std::string& reason) {
    dlerror();
    const auto function = reinterpret_cast<PluginLoader::Function>(dlsym(module, name));
    if (function == nullptr) {
        reason = lastError();
    }
    return function;
}

void closeModule(void* module) { dlclose(module); }

} // namespace systemloader
} // namespace bravok
