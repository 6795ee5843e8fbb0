#include <bravok/BkException.hpp>
#include <bravok/PluginLoader.hpp>
#include <bravok/PluginLoaderSystem.hpp>

#include <exception>
#include <string>

namespace bravok {
namespace {

// One sentence: the path, the system's reason and, for a bare name, where the system looked and
// how to name a file of the current folder instead.
std::string couldNotLoadMessage(const char* path, const std::string& reason) {
    std::string message = std::string("Could not load the module '") + path + "': " + reason;
    if (path[0] != '\0' && systemloader::isBareName(path)) {
        message += std::string(", searched for ") + systemloader::BARE_NAME_SEARCH + " ('./" +
                   path + "' names the file in the current folder)";
    }
    return message + ".";
}

} // namespace

PluginLoader::PluginLoader(const BkString& path, const BkString& functionName) {
    // An empty path names no module: the system would hand back the host program itself, whose
    // functions must never pass for a plug-in's.
    std::string reason = "no module is named";
    if (path.c_str()[0] != '\0') {
        module = systemloader::openModule(path.c_str(), reason);
    }
    if (module == nullptr) {
        throw BkException("bravok:pluginloader:couldNotLoad",
                          couldNotLoadMessage(path.c_str(), reason).c_str());
    }
    function = systemloader::findFunction(module, functionName.c_str(), reason);
    if (function == nullptr) {
        const std::string message = std::string("Could not find the function '") +
                                    functionName.c_str() + "' in the module '" + path.c_str() +
                                    "': " + reason + ".";
        systemloader::closeModule(module);
        throw BkException("bravok:pluginloader:functionNotFound", message.c_str());
    }
}

PluginLoader::Function PluginLoader::findOptionalFunction(const BkString& functionName) const {
    std::string reason; // a missing function is an answer here, not an error
    return systemloader::findFunction(module, functionName.c_str(), reason);
}

PluginLoader::~PluginLoader() {
    // An exception that is passing may have been thrown by the module: its destructor and type
    // information live there, so the module must stay loaded until the exception has ended.
    if (std::uncaught_exceptions() == 0) {
        systemloader::closeModule(module);
    }
}

} // namespace bravok
