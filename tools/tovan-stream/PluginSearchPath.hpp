#pragma once

#include <string>
#include <vector>

namespace tovanstream {

enum class PluginKind { DEVICE, CONVERTER };

// Where the tool finds plug-in modules: the installed plug-in folder beside the tool (the same
// relative path in the build tree and in an installed tree), then the folders of
// TOVAN_PLUGIN_PATH (separated by ';' on Windows, ':' elsewhere), then the folders given on the
// command line. The library itself loads only by path: the search is the tool's.
class PluginSearchPath {
public:
    PluginSearchPath(std::vector<std::string> folders);

    // The tool's own path: argv0 is used only where the system cannot tell the tool's path.
    // environment: the value of TOVAN_PLUGIN_PATH, or null.
    static PluginSearchPath forTool(const char* argv0, const char* environment,
                                    const std::vector<std::string>& extraFolders);

    const std::vector<std::string>& folders() const { return searched; }

    // The module that nameOrPath names: a path (it holds a folder separator) as given; a bare
    // name of a file in the current folder as that file; otherwise the first of
    // tovan_NAME_<kind><suffix>, NAME<suffix> and NAME found in the folders in order. Throws
    // bravok::BkException "tovan:stream:moduleNotFound" naming the folders, and the short name
    // of a module there that is one slip away ("did you mean 'signal'?"), when none is.
    std::string find(const std::string& nameOrPath, PluginKind kind) const;

    // The short name to type for the module at path: NAME for tovan_NAME_<kind>, otherwise
    // its file name without the module suffix.
    static std::string shortName(const std::string& path, PluginKind kind);

    // Every file in the folders whose name ends with the platform's module suffix, folder by
    // folder, each folder's files by name. A folder that does not exist is skipped.
    std::vector<std::string> modules() const;

private:
    std::vector<std::string> searched;
};

} // namespace tovanstream
