#pragma once

namespace tovanplugin {

// A custom event record made by a device and owned by the client's event handler, which ends it
// with release(). Its data is read by the converter (Converter::convertCustomEvent).
class ICustomInfo {
public:
    virtual const char* getType() const = 0;
    virtual const void* getData() const = 0;
    virtual void release() = 0;
    virtual ~ICustomInfo() = default;
};

} // namespace tovanplugin
