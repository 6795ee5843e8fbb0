#pragma once

#include <tovanplugin/device/IPolledInput.hpp>

namespace tovanplugin::device {

// The device's input side.
class IDataSource {
public:
    // True when the device will deliver no more input.
    virtual bool isDeviceDone() = 0;
    // The polled input, or null when the device pushes its input through
    // channel::IDataSink itself. Asked once, when the input stream is built.
    virtual IPolledInput* getPolledInput() = 0;
    virtual ~IDataSource() = default;
};

} // namespace tovanplugin::device
