/*
 * Maps a plug-in name to a module path by its spelling, with a look at the disk only for a bare
 * file name. The plug-in folder is worked out once, in the constructor, from the executable's own
 * location and a relative path set at build time. device and converter differ only in the word
 * that goes into the file name.
 */
#include "PluginLocator.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace tovanstream {

namespace {

std::string executablePath(const char* argv0) {
#if defined(_WIN32)
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            break;
        }
        // A result that fills the buffer means the path was cut off, so the buffer doubles, from
        // 260 to 520 and so on, until the path fits.
        if (length < path.size()) {
            return std::string(path.data(), length);
        }
        path.resize(path.size() * 2);
    }
#else
    std::vector<char> path(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminating null and cuts silently, so the length is used and a full buffer
    // counts as a failure.
    if (length > 0 && static_cast<std::size_t>(length) < path.size()) {
        return std::string(path.data(), static_cast<std::size_t>(length));
    }
#endif
    return argv0 != nullptr ? argv0 : "";
}

std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// folder joined with a relative path, each leading "../" taking off one component of folder.
std::string joined(std::string folder, std::string relative) {
    // "/opt/t/bin" with "../lib/p" becomes "/opt/t" with "lib/p", giving "/opt/t/lib/p". A folder
    // such as "." has no component to take off, so the "../" stays in the result.
    while (relative.rfind("../", 0) == 0 || relative == "..") {
        const std::string::size_type slash = folder.find_last_of("/\\");
        if (slash == std::string::npos || folder.substr(slash + 1) == "..") {
            break;
        }
        // Keeps the slash of the root, so that "/bin" shrinks to "/" and not to an empty string.
        folder.erase(slash == 0 ? 1 : slash);
        relative.erase(0, relative.size() > 2 ? 3 : 2);
    }
    return relative.empty() ? folder : folder + "/" + relative;
}

bool isShortName(const std::string& text) {
    return !text.empty() && text.find_first_of("/\\.") == std::string::npos;
}

// The colon rules out names with a Windows drive, such as "C:x.dll", which "./" in front would
// spoil.
bool isBareFileName(const std::string& text) {
    return !text.empty() && text.find_first_of("/\\:") == std::string::npos;
}

bool isFileHere(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(name, error);
}

} // namespace

PluginLocator::PluginLocator(const char* argv0)
    : directory(joined(folderOf(executablePath(argv0)), TOVAN_PLUGINS_FROM_TOOL)) {}

std::string PluginLocator::device(const std::string& nameOrPath) const {
    return resolve(nameOrPath, "device");
}

std::string PluginLocator::converter(const std::string& nameOrPath) const {
    return resolve(nameOrPath, "converter");
}

std::string PluginLocator::resolve(const std::string& nameOrPath, const char* kind) const {
    // Tested first, so a file of the current folder called "signal" does not hide the sample
    // plug-in. The path is built without checking that it exists.
    if (isShortName(nameOrPath)) {
        return directory + "/tovan_" + nameOrPath + "_" + kind + TOVAN_MODULE_SUFFIX;
    }
    // The user means the file beside them; the library would look for a bare name on the
    // library path only.
    if (isBareFileName(nameOrPath) && isFileHere(nameOrPath)) {
        return "./" + nameOrPath;
    }
    return nameOrPath;
}

} // namespace tovanstream
