#pragma once

#include <tovanplugin/device/IPolledOutput.hpp>

namespace tovanplugin::device {

// The device's output side.
class IDataSink {
public:
    // True when the device will take no more output.
    virtual bool isDeviceDone() = 0;
    // The polled output, or null when the device pulls its output through
    // channel::IDataSource itself. Asked once, when the output stream is built.
    virtual IPolledOutput* getPolledOutput() = 0;
    virtual ~IDataSink() = default;
};

} // namespace tovanplugin::device
