#pragma once

#include <tovanplugin/IDataBuffer.hpp>

namespace tovanplugin::channel {

// The input stream as the device sees it: where a device that is not polled puts its input.
// May be called from any thread of the device.
class IDataSink {
public:
    virtual bool isSpaceAvailable() const = 0;
    // Takes buffer (never null) in every case: true when queued; false when refused, and then
    // the buffer has already been released. Also when it throws, the buffer is no longer the
    // caller's.
    virtual bool write(IDataBuffer* buffer) = 0;
    virtual ~IDataSink() = default;
};

} // namespace tovanplugin::channel
