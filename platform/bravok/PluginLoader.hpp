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

    // A path with a folder names a file; a bare name ("my_device.so") is looked for as the system
    // looks for libraries: on Linux on the library path, never in the current folder (a known
    // way to load a planted file by surprise), on Windows in the system's DLL search order. On
    // Windows the DLLs that a module given with its folder imports are looked for in its folder
    // first, and the system shows no error box.
    // Throws BkException "bravok:pluginloader:couldNotLoad" when the module cannot be loaded and
    // "bravok:pluginloader:functionNotFound" when it lacks the function; the message names the
    // path, the function and the operating system's reason, and for a bare name where it was
    // searched. Runs nothing of the module but what the system runs when it loads one.
    PluginLoader(const BkString& path, const BkString& functionName);
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;
    virtual ~PluginLoader();

    Function getFunction() const { return function; }
    // Another function of the same module, or null when the module lacks it: for the optional
    // exports of a plug-in, which a module may leave out. Throws nothing of its own.
    Function findOptionalFunction(const BkString& functionName) const;

private:
    void* module = nullptr;
    Function function = nullptr;
};

} // namespace bravok
