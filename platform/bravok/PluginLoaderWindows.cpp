#include <bravok/PluginLoaderSystem.hpp>

#include <algorithm>
#include <cstring>

#include <windows.h>

namespace bravok {
namespace systemloader {
namespace {

// Some of the system's texts name the module as an insert ("%1 is not a valid Win32
// application"); the path takes its place.
std::string reasonFor(DWORD code, const char* path) {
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
std::string nativePath(const char* path) {
    std::string native(path);
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
}

// The absolute form of a path with a folder, relative ones against the current folder; the path
// as given when the system cannot make one.
std::string absolutePath(const std::string& path) {
    const DWORD size = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::string absolute(size, '\0');
    const DWORD length = GetFullPathNameA(path.c_str(), size, &absolute[0], nullptr);
    if (length == 0 || length >= size) {
        return path;
    }
    absolute.resize(length);
    return absolute;
}

} // namespace

const char* const BARE_NAME_SEARCH =
    "as Windows finds a DLL (the program's folder, the system folders, the current folder and "
    "PATH)";

bool isBareName(const char* path) { return std::strpbrk(path, "/\\:") == nullptr; }

// A module given with its folder is loaded with the altered search order: the DLLs it imports
// are looked for in its own folder first, not in the program's. That order needs an absolute
// path. The system's error box (a missing DLL, a damaged file) must never wait for a click in a
// host that has no one to click: this thread's error mode keeps it away for the one call.
void* openModule(const char* path, std::string& reason) {
    std::string file = nativePath(path);
    DWORD flags = 0;
    if (!isBareName(path)) {
        file = absolutePath(file);
        flags = LOAD_WITH_ALTERED_SEARCH_PATH;
    }
    DWORD previousMode = 0;
    const bool modeSet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, flags);
    const DWORD code = GetLastError();
    if (modeSet) {
        SetThreadErrorMode(previousMode, nullptr);
    }
    if (module == nullptr) {
        reason = reasonFor(code, path);
    }
    return module;
}

PluginLoader::Function findFunction(void* module, const char* name, std::string& reason) {
    const auto function = reinterpret_cast<PluginLoader::Function>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)));
    if (function == nullptr) {
        reason = reasonFor(GetLastError(), "the module");
    }
    return function;
}

void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

} // namespace systemloader
} // namespace bravok
