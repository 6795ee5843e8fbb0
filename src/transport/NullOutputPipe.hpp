#pragma once

#include "transport/DataPipe.hpp"

#include <atomic>

#include <tovanplugin/device/IPolledOutput.hpp>

namespace tovancore {

// The pipe of a synchronous output stream: no queue, no lock, no notification. Each write() is
// one call of the device's polled write(); the space answer is 1 or 0, not a count.
class NullOutputPipe : public DataPipe {
public:
    explicit NullOutputPipe(tovanplugin::device::IPolledOutput& polledOutput);
    ~NullOutputPipe() override;

    unsigned int getSpaceAvailable() override;
    void forgetDevice() override;
    // The device's answer: true, it has the buffer; false, the buffer stays the caller's. A
    // device write that throws has not taken the buffer: it is released here, once, and the
    // exception passes on, so that it is no longer the caller's then either.
    bool write(tovanplugin::IDataBuffer* buffer) override;

private:
    // Null once the device is gone (forgetDevice).
    std::atomic<tovanplugin::device::IPolledOutput*> polledOutput;
};

} // namespace tovancore
