/*
 * Loads a module with the Windows loader, holds its handle until destruction and turns a failed
 * load into a readable reason.
 */
#include "ModuleFile.hpp"

#include <windows.h>

#include <algorithm>

namespace tovanstream {

namespace {

// Has the system allocate the message, copies it and frees it. When there is no text for the code,
// the result is the number, as in "error 126".
std::string systemReason(DWORD code, const std::string& path) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason =
        length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) {
        LocalFree(text);
    }
    // System messages usually end in a full stop and a line break, which would break up the
    // sentence that quotes them.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    // Some texts name the module as an insert ("%1 is not a valid Win32 application").
    for (std::size_t insert = reason.find("%1"); insert != std::string::npos;
         insert = reason.find("%1", insert + path.size())) {
        // The search resumes behind the inserted path, so a path that itself holds "%1" is not
        // expanded again without end.
        reason.replace(insert, 2, path);
    }
    return reason;
}

} // namespace

ModuleFile::ModuleFile(const std::string& path) {
    if (path.empty()) {
        reason = "no module is named";
        return;
    }
    std::string nativePath(path);
    // Only the copy for the loader gets backslashes; the reason shows the path as it was given.
    std::replace(nativePath.begin(), nativePath.end(), '/', '\\');
    // No dialogue box for a module that is not one: the reason is reported instead.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    module = LoadLibraryA(nativePath.c_str());
    // Read before the error mode is restored, since a later system call may overwrite the code.
    const DWORD code = GetLastError();
    SetErrorMode(previous);
    if (module == nullptr) {
        reason = systemReason(code, path);
    }
}

ModuleFile::~ModuleFile() {
    if (module != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module));
    }
}

ModuleFile::Function ModuleFile::function(const char* name) const {
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)));
}

} // namespace tovanstream
