#include <bravok/BkException.hpp>
#include <bravok/PluginLoader.hpp>

#include <exception>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace bravok {
namespace {

#if defined(_WIN32)
std::string systemReason() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? std::string(text, length)
                                                       : "error " + std::to_string(code);
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

void* openModule(const char* path) { return LoadLibraryA(path); }
void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
PluginLoader::Function findFunction(void* module, const char* name) {
    return reinterpret_cast<PluginLoader::Function>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)));
}
#else
std::string systemReason() {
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
    module = openModule(path.c_str());
    if (module == nullptr) {
        const std::string message =
            std::string("Could not load the module '") + path.c_str() + "': " + systemReason() + ".";
        throw BkException("bravok:pluginloader:couldNotLoad", message.c_str());
    }
    function = findFunction(module, functionName.c_str());
    if (function == nullptr) {
        const std::string message = std::string("Could not find the function '") +
                                    functionName.c_str() + "' in the module '" + path.c_str() +
                                    "': " + systemReason() + ".";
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
