#pragma once

#include <filesystem>
#include <string>

namespace tovanrecording {

// A path given as UTF-8 text, as the file system takes it (wide on Windows).
inline std::filesystem::path fileSystemPath(const std::string& path) {
    return std::filesystem::u8path(path);
}

// The extension of path in lower case, with its dot (".wav"); "" when it has none.
std::string lowerExtensionOf(const std::string& path);
// path with its extension replaced by replacement (".json"), or appended when it has none.
std::string withExtension(const std::string& path, const std::string& replacement);

} // namespace tovanrecording
