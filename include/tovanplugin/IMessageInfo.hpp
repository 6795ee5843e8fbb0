#pragma once

namespace tovanplugin {

// A message event record made by a device and owned by the client's event handler, which ends
// it with release(). The library itself calls nothing on it.
class IMessageInfo {
public:
    virtual const char* getType() const = 0;
    virtual const char* getIdentifier() const = 0;
    virtual const char* getText() const = 0;
    virtual void release() = 0;
    virtual ~IMessageInfo() = default;
};

} // namespace tovanplugin
