#pragma once

#include <tovancore/export.hpp>

#include <bravok/BkString.hpp>
#include <tovanplugin/IConverter.hpp>

#include <memory>

namespace bravok {
class PluginLoader;
}

namespace tovancore {

// The client's handle on one converter plug-in: loads the module, has its "createConverter"
// make the converter object, and forwards each conversion to that object unchanged. It has no
// lock and no thread; every operation runs on the caller's thread. The library calls it only
// inside the client's calls (Channel::init and open, InputStream::read, OutputStream::write, the
// streams' getCountDimension); the client may call any operation itself, on any thread, also
// from its event handler on a pump or device thread (as it must to read a property or custom
// event). Calls on several threads at once reach the converter object at once, unserialised: the
// converter plug-in allows that (tovanplugin::IConverter). Build it before the channels that use
// it and destroy it after them, when none of its operations is running on another thread.
class TOVANCORE_API Converter {
public:
    // Throws what the plug-in loader throws, what the factory throws, or BkException
    // "tovan:converter:couldNotCreateConverter" when the factory fails or hands over no object.
    // A path without a folder is looked for as the system looks for libraries (on Linux the
    // library path, never the current folder); "./NAME" names the file in the current folder.
    explicit Converter(const bravok::BkString& path);
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // Terms the converter object, then unloads the module, also when term() throws; that
    // exception then leaves the destructor.
    virtual ~Converter() noexcept(false);

    // Client data made from buffer, which stays the caller's; null when it cannot be converted.
    void* convertDataToClient(const tovanplugin::IDataBuffer* const buffer);
    unsigned int getCountDimensionToClient() const;
    // A new buffer, which belongs to the caller; null when data cannot be converted.
    tovanplugin::IDataBuffer* convertDataFromClient(const void* const data);
    unsigned int getCountDimensionFromClient() const;
    // The client's value for a property record, which stays the caller's.
    void* convertPropertyToClient(const tovanplugin::IPropertyInfo* const property);
    // A new property record, which belongs to the caller.
    tovanplugin::IPropertyInfo* convertPropertyFromClient(const char* const name,
                                                          const void* const value);
    // Client data for a custom event record, which stays the caller's.
    void* convertCustomEvent(const tovanplugin::ICustomInfo* const info);

private:
    static const char* const CREATE_CONVERTER_FCN;

    tovanplugin::IConverter* converterObject;
    std::unique_ptr<bravok::PluginLoader> loader;
};

} // namespace tovancore
