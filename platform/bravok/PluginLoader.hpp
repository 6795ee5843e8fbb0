#pragma once

#include <bravok/BkString.hpp>

namespace bravok {

// Loads one plug-in module and resolves one function in it. The module stays loaded for the
// loader's life; the loader unloads it when destroyed, except while an exception is passing
// (that exception may be an object of the module, whose destructor lives there).
class PluginLoader {
public:
    // An untyped function pointer; the caller casts it to the function's real type.
    using Function = void (*)();

    // Throws BkException "bravok:pluginloader:couldNotLoad" when the module cannot be loaded and
    // "bravok:pluginloader:functionNotFound" when it lacks the function; the message names the
    // path, the function and the operating system's reason. Runs nothing of the module but what
    // the system runs when it loads one.
    PluginLoader(const BkString& path, const BkString& functionName);
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;
    virtual ~PluginLoader();

    Function getFunction() const { return function; }

private:
    void* module = nullptr;
    Function function = nullptr;
};

} // namespace bravok
