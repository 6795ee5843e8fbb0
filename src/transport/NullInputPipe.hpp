#pragma once

#include "transport/DataPipe.hpp"

#include <atomic>

#include <tovanplugin/device/IPolledInput.hpp>

namespace tovancore {

// The pipe of a synchronous input stream: no queue, no lock, no notification. Each read() is one
// call of the device's polled read(); the availability answer is 1 or 0, not a count.
class NullInputPipe : public DataPipe {
public:
    explicit NullInputPipe(tovanplugin::device::IPolledInput& polledInput);
    ~NullInputPipe() override;

    unsigned int getDataAvailable() override;
    void forgetDevice() override;
    bool read(tovanplugin::IDataBuffer*& buffer) override;

private:
    // Null once the device is gone (forgetDevice).
    std::atomic<tovanplugin::device::IPolledInput*> polledInput;
};

} // namespace tovancore
