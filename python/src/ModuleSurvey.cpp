/*
 * Loads a plug-in by path, looks up exported symbols by name and calls at most one,
 * describeDevice. LoadedModule ties the load to a scope, so returns and exceptions alike unload
 * the module. A failed load leaves a null handle and a reason, which ModuleSurvey::of throws
 * before looking up any symbol.
 */
#include "ModuleSurvey.hpp"

#include <bravok/BkException.hpp>

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tovanpython {

namespace {

using DescribeDevice = const char* (*)();

// The module loaded for the length of the look.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path) {
#if defined(_WIN32)
        handle = LoadLibraryA(path.c_str());
        if (handle == nullptr) {
            reason = "error " + std::to_string(GetLastError());
        }
#else
        // Clears an older error, so that the text read after a failed dlopen belongs to this load.
        dlerror();
        // RTLD_NOW makes unresolved functions fail here, not during the describe call; RTLD_LOCAL
        // keeps the module's symbols from serving libraries loaded later.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* const error = dlerror();
            reason = error != nullptr ? error : "unknown reason";
        }
#endif
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule() {
        if (handle != nullptr) {
#if defined(_WIN32)
            FreeLibrary(handle);
#else
            dlclose(handle);
#endif
        }
    }

    bool isLoaded() const { return handle != nullptr; }
    const std::string& failure() const { return reason; }
    void* symbol(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(handle, name));
#else
        return dlsym(handle, name);
#endif
    }

private:
#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    std::string reason;
};

} // namespace

ModuleSurvey ModuleSurvey::of(const std::string& path) {
    const LoadedModule module(path);
    if (!module.isLoaded()) {
        const std::string message =
            "The module " + path + " could not be loaded: " + module.failure();
        throw bravok::BkException("tovan:python:couldNotLoad", message.c_str());
    }
    ModuleSurvey survey;
    survey.device = module.symbol("createDevice") != nullptr;
    survey.converter = module.symbol("createConverter") != nullptr;
    void* const describe = module.symbol("describeDevice");
    // Without createDevice, describeDevice is not called even if exported; description stays
    // without a value.
    if (!survey.device || describe == nullptr) {
        return survey;
    }
    // The text is the module's: copied before the module is unloaded.
    const char* const text = reinterpret_cast<DescribeDevice>(describe)();
    // Looking one byte past the limit tells 1048576 bytes, accepted, from 1048577 or more,
    // refused, without scanning further. Null counts as length 0 and gives an empty description,
    // not a missing one.
    const std::size_t length = text != nullptr ? strnlen(text, MAX_DESCRIPTION_BYTES + 1) : 0;
    if (length > MAX_DESCRIPTION_BYTES) {
        const std::string message = "The description of " + path + " is longer than " +
                                    std::to_string(MAX_DESCRIPTION_BYTES) + " bytes.";
        throw bravok::BkException("tovan:python:badDescription", message.c_str());
    }
    survey.description = std::string(text != nullptr ? text : "", length);
    return survey;
}

} // namespace tovanpython
