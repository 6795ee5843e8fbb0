#pragma once

#include <tovanplugin/device/IDataSink.hpp>
#include <tovanplugin/device/IDataSource.hpp>
#include <tovanplugin/device/PropertyList.hpp>

namespace tovanplugin::device {

// The object that a device module's "createDevice" makes.
//
// The library guarantees:
// - every operation below is called on the client's thread, one at a time, in the order init,
//   open, close (open and close may alternate), term; getDataSource and getDataSink once each,
//   right after creation;
// - a pump makes polled calls only between the return of open and the call of close: close and
//   term are called once every pump has stopped; the polled calls of a synchronous stream come
//   from the client's own calls, so never at the same time as these operations;
// - term is the last call, exactly once; the library never deletes the device.
// The device must:
// - return from open and close promptly, and stop in close (or in term) every thread of its own
//   that pushes input or pulls output; after term returns, no thread of the device calls into
//   the channel;
// - end itself in term (for example delete this).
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
