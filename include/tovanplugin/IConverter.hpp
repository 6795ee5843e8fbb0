#pragma once

#include <tovanplugin/ICustomInfo.hpp>
#include <tovanplugin/IDataBuffer.hpp>
#include <tovanplugin/IPropertyInfo.hpp>

namespace tovanplugin {

// The object that a converter module's "createConverter" makes. It translates between the
// host's data (opaque void*) and the device's buffers and records. Its arguments stay the
// caller's; what it returns belongs to the caller. It is called on the client's threads only,
// possibly on two at once (one reading, one writing). term() is the last call on it.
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
