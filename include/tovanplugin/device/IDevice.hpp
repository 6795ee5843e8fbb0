#pragma once

#include <tovanplugin/device/IDataSink.hpp>
#include <tovanplugin/device/IDataSource.hpp>
#include <tovanplugin/device/PropertyList.hpp>

namespace tovanplugin::device {

// The object that a device module's "createDevice" makes. Every operation is called on the
// client's thread. term() is the last call; the library never deletes the device.
class IDevice {
public:
    // options: borrowed for the call only. customProperties: the device appends records of its
    // own properties and gives them up by doing so.
    virtual void init(const PropertyList& options, PropertyList& customProperties) = 0;
    // options: borrowed for the call only.
    virtual void open(const PropertyList& options) = 0;
    virtual void close() = 0;
    virtual void term() = 0;
    // Asked once, right after creation; null when the device takes in no data.
    virtual IDataSource* getDataSource() = 0;
    // Asked once, right after creation; null when the device puts out no data.
    virtual IDataSink* getDataSink() = 0;
    virtual ~IDevice() = default;
};

} // namespace tovanplugin::device
