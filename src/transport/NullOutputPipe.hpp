#pragma once

#include "transport/DataPipe.hpp"

#include <tovanplugin/device/IPolledOutput.hpp>

namespace tovancore {

// The pipe of a synchronous output stream: no queue, no lock, no notification. Each write() is
// one call of the device's polled write(); the space answer is 1 or 0, not a count.
class NullOutputPipe : public DataPipe {
public:
    explicit NullOutputPipe(tovanplugin::device::IPolledOutput& polledOutput);
    ~NullOutputPipe() override;

    unsigned int getSpaceAvailable() override;
    // The device's answer: true, it has the buffer; false, the buffer stays the caller's. When
    // the device throws, the library does not know who holds the buffer and leaves it alone.
    bool write(tovanplugin::IDataBuffer* buffer) override;

private:
    tovanplugin::device::IPolledOutput& polledOutput;
};

} // namespace tovancore
