#pragma once

#include <tovanplugin/IDataBuffer.hpp>

namespace tovanplugin::device {

// Output that the library polls: on the output pump's thread for an asynchronous stream, on the
// client's thread for a synchronous one.
class IPolledOutput {
public:
    // Seconds between polls while no space is available.
    virtual double getPollInterval() = 0;
    virtual bool isSpaceAvailable() = 0;
    // True: the device has taken the buffer. False: the buffer stays the caller's.
    virtual bool write(IDataBuffer* buffer) = 0;
    virtual ~IPolledOutput() = default;
};

} // namespace tovanplugin::device
