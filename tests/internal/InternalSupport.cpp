/*
 * Asks the system's loader whether a module is mapped and gives back one reference to it, with one
 * version for Windows and one built on dlopen.
 */
#include "InternalSupport.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace internal {

#if defined(_WIN32)

namespace {
// Turns each '/' into '\' before the lookup, so "a/b.dll" is sought as "a\b.dll". GetModuleHandleA
// adds no reference, so a question leaves nothing to give back.
HMODULE findModule(const std::string& path) {
    std::string windowsPath = path;
    for (char& character : windowsPath) {
        character = character == '/' ? '\\' : character;
    }
    return GetModuleHandleA(windowsPath.c_str());
}
} // namespace

bool isModuleLoaded(const std::string& path) { return findModule(path) != nullptr; }

void dropKeptModule(const std::string& path) { FreeLibrary(findModule(path)); }

#else

bool isModuleLoaded(const std::string& path) {
    void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) {
        return false;
    }
    dlclose(module); // gives back the reference that the question took
    return true;
}

void dropKeptModule(const std::string& path) {
    // RTLD_NOLOAD loads nothing, but a handle it returns counts as one more reference.
    void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr) {
        dlclose(module); // the question's reference
        dlclose(module); // the kept one
    }
}

#endif

} // namespace internal
