#include "FilePaths.hpp"

#include <cctype>

namespace tovanrecording {

namespace {

// Where the extension's dot is, or npos: a dot in the last path element, not at its start.
std::size_t extensionDot(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) {
        return std::string::npos;
    }
    return dot;
}

} // namespace

std::string lowerExtensionOf(const std::string& path) {
    const std::size_t dot = extensionDot(path);
    if (dot == std::string::npos) {
        return "";
    }
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

std::string withExtension(const std::string& path, const std::string& replacement) {
    const std::size_t dot = extensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + replacement;
}

} // namespace tovanrecording
