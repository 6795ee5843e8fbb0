#pragma once

// The operating system's side of PluginLoader: one implementation for each system, in
// PluginLoaderPosix.cpp and PluginLoaderWindows.cpp, of which the build compiles the one that
// fits. Each call that fails gives the system's reason, taken before anything else can overwrite
// the system's error state.

#include <bravok/PluginLoader.hpp>

#include <string>

namespace bravok {
namespace systemloader {

// The loaded module, or null with the system's reason in reason. A path with a folder names a
// file; a bare name is looked for as the system looks for libraries.
void* openModule(const char* path, std::string& reason);
// The named function of the module, or null with the system's reason in reason.
PluginLoader::Function findFunction(void* module, const char* name, std::string& reason);
void closeModule(void* module);

// True for a path without a folder, which the system looks for on its own search path.
bool isBareName(const char* path);
// Where the system looked for a bare name, as the words that follow "searched for".
extern const char* const BARE_NAME_SEARCH;

} // namespace systemloader
} // namespace bravok
