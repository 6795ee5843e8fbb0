#pragma once

namespace tovanplugin {

// A named property record: an option made by a converter, a custom property or a property
// event made by a device. The reader of a record learns its value through an interface that the
// device and converter authors agree on; the library reads the name only.
class IPropertyInfo {
public:
    virtual const char* getName() const = 0;
    virtual void release() = 0;
    virtual ~IPropertyInfo() = default;
};

} // namespace tovanplugin
