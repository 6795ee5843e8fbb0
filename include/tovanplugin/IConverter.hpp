#pragma once

#include <tovanplugin/ICustomInfo.hpp>
#include <tovanplugin/IDataBuffer.hpp>
#include <tovanplugin/IPropertyInfo.hpp>

namespace tovanplugin {

// The object that a converter module's "createConverter" makes. It translates between the
// host's data (opaque void*) and the device's buffers and records. Its arguments stay the
// caller's; what it returns belongs to the caller.
//
// Threads. The library calls it only inside the client's own calls and never while it holds a
// lock: the property conversions in Channel::init and Channel::open, convertDataToClient in
// InputStream::read, convertDataFromClient in OutputStream::write, the count dimensions in the
// streams' getCountDimension. The client may call every operation but term() itself through
// tovancore::Converter, and reads a property event or a custom event by converting it inside its
// event handler, which runs on a pump thread or on a thread of the device. So every operation
// but term() may run on any thread, at the same time as any other operation, several at once
// (input read on one thread, output written on another, events converted on pump and device
// threads): a converter keeps no state that these calls change, or guards it with a lock of its
// own, and returns promptly, since a pump or a device may wait for the handler that called it.
// term() is the last call, once, on the thread that destroys the tovancore::Converter, when no
// other call is running.
class IConverter {
public:
    // Client data made from an input buffer, or null when it cannot be converted.
    virtual void* convertDataToClient(const IDataBuffer* buffer) = 0;
    virtual unsigned int getCountDimensionToClient() const = 0;
    // A new output buffer made from client data, or null when it cannot be converted.
    virtual IDataBuffer* convertDataFromClient(const void* data) = 0;
    virtual unsigned int getCountDimensionFromClient() const = 0;
    virtual void* convertPropertyToClient(const IPropertyInfo* property) = 0;
    // A new option record from a name and a client value. The library refuses a null result.
    virtual IPropertyInfo* convertPropertyFromClient(const char* name, const void* value) = 0;
    virtual void* convertCustomEvent(const ICustomInfo* info) = 0;
    // Ends the object; the library never deletes it.
    virtual void term() = 0;
    virtual ~IConverter() = default;
};

} // namespace tovanplugin
