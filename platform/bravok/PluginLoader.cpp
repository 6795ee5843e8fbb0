#include <bravok/BkException.hpp>
#include <bravok/PluginLoader.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace bravok {
namespace {

#if defined(_WIN32)
// Some of the system's texts name the module as an insert ("%1 is not a valid Win32
// application"); the path takes its place.
std::string systemReason(const char* path) {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason =
        length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    for (std::size_t insert = reason.find("%1"); insert != std::string::npos;
         insert = reason.find("%1", insert + std::strlen(path))) {
        reason.replace(insert, 2, path);
    }
    return reason;
}

// The system documents backslashes only; paths made on the way (by a build, by a host) often
// carry forward slashes.
void* openModule(const char* path) {
    std::string nativePath(path);
    std::replace(nativePath.begin(), nativePath.end(), '/', '\\');
    return LoadLibraryA(nativePath.c_str());
}
void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
PluginLoader::Function findFunction(void* module, const char* name) {
    return reinterpret_cast<PluginLoader::Function>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)));
}
#else
// dlerror() names the module itself.
std::string systemReason(const char*) {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown reason";
}

void* openModule(const char* path) {
    dlerror();
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
void closeModule(void* module) { dlclose(module); }
PluginLoader::Function findFunction(void* module, const char* name) {
    dlerror();
    return reinterpret_cast<PluginLoader::Function>(dlsym(module, name));
}
#endif

} // namespace

PluginLoader::PluginLoader(const BkString& path, const BkString& functionName) {
    // An empty path names no module: the system would hand back the host program itself, whose
    // functions must never pass for a plug-in's.
    const bool named = path.c_str()[0] != '\0';
    // The system's reason is taken before anything else can overwrite it.
    module = named ? openModule(path.c_str()) : nullptr;
    if (module == nullptr) {
        const std::string reason = named ? systemReason(path.c_str()) : "no module is named";
        const std::string message =
            std::string("Could not load the module '") + path.c_str() + "': " + reason + ".";
        throw BkException("bravok:pluginloader:couldNotLoad", message.c_str());
    }
    function = findFunction(module, functionName.c_str());
    if (function == nullptr) {
        const std::string reason = systemReason(path.c_str());
        const std::string message = std::string("Could not find the function '") +
                                    functionName.c_str() + "' in the module '" + path.c_str() +
                                    "': " + reason + ".";
        closeModule(module);
        throw BkException("bravok:pluginloader:functionNotFound", message.c_str());
    }
}

PluginLoader::~PluginLoader() {
    // An exception that is passing may have been thrown by the module: its destructor and type
    // information live there, so the module must stay loaded until the exception has ended.
    if (std::uncaught_exceptions() == 0) {
        closeModule(module);
    }
}

} // namespace bravok
