#pragma once

#include <tovanplugin/IDataBuffer.hpp>

namespace tovanplugin::device {

// Input that the library polls: on the input pump's thread for an asynchronous stream, on the
// client's thread for a synchronous one.
class IPolledInput {
public:
    // Seconds between polls while no data is available.
    virtual double getPollInterval() = 0;
    virtual bool isDataAvailable() = 0;
    // The next buffer, which then belongs to the caller, or null.
    virtual IDataBuffer* read() = 0;
    virtual ~IPolledInput() = default;
};

} // namespace tovanplugin::device
