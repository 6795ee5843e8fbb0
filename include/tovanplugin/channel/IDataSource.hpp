#pragma once

#include <tovanplugin/IDataBuffer.hpp>

namespace tovanplugin::channel {

// The output stream as the device sees it: where a device that is not polled takes its output.
// May be called from any thread of the device.
class IDataSource {
public:
    virtual bool isDataAvailable() const = 0;
    // The oldest queued buffer, which then belongs to the caller, or null.
    virtual IDataBuffer* read() = 0;
    virtual ~IDataSource() = default;
};

} // namespace tovanplugin::channel
