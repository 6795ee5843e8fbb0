/*
 * Finds the plug-in module that a typed name stands for by looking through an ordered list of
 * folders. The list is built once, with the folder beside the tool first, then those of the
 * environment, then the extra ones, and an earlier folder wins over a later one. When a search
 * fails, the modules present are listed and shortened to the names a user would type, and the
 * nearest of them goes into the error as a suggestion. File system errors during the search count
 * as nothing found.
 */
#include "PluginSearchPath.hpp"

#include "NameSuggestion.hpp"

#include <bravok/BkException.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace tovanstream {

namespace {

#if defined(_WIN32)
// A colon would split Windows paths after the drive letter.
constexpr char PATH_SEPARATOR = ';';
#else
constexpr char PATH_SEPARATOR = ':';
#endif

// Asks the system first, since argv0 may be a bare name found through PATH or whatever the caller
// chose to pass. Falls back to argv0, or to empty text when that is null.
std::string executablePath(const char* argv0) {
#if defined(_WIN32)
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            break;
        }
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length is a whole path. Otherwise the buffer is doubled and the call repeated.
        if (length < path.size()) {
            return std::string(path.data(), length);
        }
        path.resize(path.size() * 2);
    }
#else
    std::vector<char> path(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path without an error and adds no terminating null, so a full buffer
    // counts as a failure and the text is built from the length.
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
    // "/opt/x/bin" with "../lib" becomes "/opt/x" with "lib", and so "/opt/x/lib".
    while (relative.rfind("../", 0) == 0 || relative == "..") {
        const std::string::size_type slash = folder.find_last_of("/\\");
        // With no component left that can be taken off, the remaining "../" stays in the path for
        // the system to resolve.
        if (slash == std::string::npos || folder.substr(slash + 1) == "..") {
            break;
        }
        // The slash of the root is kept, so "/bin" shortens to "/" and not to empty text.
        folder.erase(slash == 0 ? 1 : slash);
        relative.erase(0, relative.size() > 2 ? 3 : 2);
    }
    return relative.empty() ? folder : folder + "/" + relative;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = list.find(PATH_SEPARATOR, start);
        // At the last part end is npos, and substr limits the oversized length to the rest of the
        // text. Empty parts are dropped, so "a" and "b" with two separators between them give just
        // two folders.
        const std::string part = list.substr(start, end - start);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool hasFolder(const std::string& text) { return text.find_first_of("/\\") != std::string::npos; }

// The overload with an error code returns false for a path that cannot be examined, where the
// other would throw and end the search.
bool isFile(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

bool hasModuleSuffix(const std::string& name) {
    const std::string suffix = TOVAN_MODULE_SUFFIX;
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

PluginSearchPath::PluginSearchPath(std::vector<std::string> folders)
    : searched(std::move(folders)) {}

PluginSearchPath PluginSearchPath::forTool(const char* argv0, const char* environment,
                                           const std::vector<std::string>& extraFolders) {
    // Both the folder and the module suffix come from macros set outside this code.
    std::vector<std::string> folders{
        joined(folderOf(executablePath(argv0)), TOVAN_PLUGINS_FROM_TOOL)};
    if (environment != nullptr) {
        const std::vector<std::string> listed = split(environment);
        folders.insert(folders.end(), listed.begin(), listed.end());
    }
    folders.insert(folders.end(), extraFolders.begin(), extraFolders.end());
    return PluginSearchPath(std::move(folders));
}

std::string PluginSearchPath::find(const std::string& nameOrPath, PluginKind kind) const {
    // Returned without checking that it exists; a wrong path shows up only when the caller uses
    // it.
    if (hasFolder(nameOrPath)) {
        return nameOrPath;
    }
    // The system's loader would look for a bare name on its own library path, never in the
    // current folder: a file that the user names there is meant.
    if (isFile(nameOrPath)) {
        // The added folder keeps the loader from searching its library path for the name.
        return "./" + nameOrPath;
    }
    const std::string kindName = kind == PluginKind::DEVICE ? "device" : "converter";
    const std::vector<std::string> candidates{"tovan_" + nameOrPath + "_" + kindName +
                                                  TOVAN_MODULE_SUFFIX,
                                              nameOrPath + TOVAN_MODULE_SUFFIX, nameOrPath};
    // Folders are the outer loop: a plain NAME in the first folder wins over tovan_NAME_device in
    // the second.
    for (const std::string& folder : searched) {
        for (const std::string& candidate : candidates) {
            const std::string path = folder + "/" + candidate;
            if (isFile(path)) {
                return path;
            }
        }
    }
    std::string folders;
    for (const std::string& folder : searched) {
        folders += (folders.empty() ? "" : ", ") + folder;
    }
    std::vector<std::string> names;
    for (const std::string& path : modules()) {
        // Modules of the other kind keep their tovan_ prefix and kind ending here.
        names.push_back(shortName(path, kind));
    }
    const std::string suggestion = NameSuggestion::nearest(nameOrPath, names);
    const std::string message = "No " + kindName + " module '" + nameOrPath +
                                "' was found in the plug-in folders " + folders +
                                (suggestion.empty() ? "." : ". Did you mean '" + suggestion + "'?");
    throw bravok::BkException("tovan:stream:moduleNotFound", message.c_str());
}

std::string PluginSearchPath::shortName(const std::string& path, PluginKind kind) {
    // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole text is the
    // name.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    if (hasModuleSuffix(name)) {
        name.erase(name.size() - std::string(TOVAN_MODULE_SUFFIX).size());
    }
    const std::string prefix = "tovan_";
    const std::string ending = kind == PluginKind::DEVICE ? "_device" : "_converter";
    // The size test comes first: it ensures that something is left between prefix and ending, and
    // keeps the subtraction in compare from wrapping below zero.
    if (name.size() > prefix.size() + ending.size() && name.rfind(prefix, 0) == 0 &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
        return name.substr(prefix.size(), name.size() - prefix.size() - ending.size());
    }
    return name;
}

std::vector<std::string> PluginSearchPath::modules() const {
    std::vector<std::string> found;
    for (const std::string& folder : searched) {
        std::vector<std::string> names;
        std::error_code error;
        // A folder that cannot be opened yields no entries. An error while moving on ends this
        // folder's listing but keeps the names read so far.
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (hasModuleSuffix(name) && isFile(entry->path().string())) {
                names.push_back(name);
            }
        }
        // Directory order is unspecified, so sorting is what makes the list repeatable.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            // A folder listed twice would give its files twice. Only equal text is recognised: two
            // spellings of one folder both stay.
            if (std::find(found.begin(), found.end(), path) == found.end()) {
                found.push_back(path);
            }
        }
    }
    return found;
}

} // namespace tovanstream
