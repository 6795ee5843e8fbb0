#include "transport/NullOutputPipe.hpp"

#include <tovandevkit/DataBufferDeleter.hpp>

namespace tovancore {

NullOutputPipe::NullOutputPipe(tovanplugin::device::IPolledOutput& polledOutput)
    : DataPipe(0, nullptr), polledOutput(&polledOutput) {}

NullOutputPipe::~NullOutputPipe() = default;

unsigned int NullOutputPipe::getSpaceAvailable() {
    tovanplugin::device::IPolledOutput* const device = polledOutput.load(std::memory_order_acquire);
    return device != nullptr && device->isSpaceAvailable() ? 1 : 0;
}

// A device that is gone takes nothing: the buffer stays the caller's.
bool NullOutputPipe::write(tovanplugin::IDataBuffer* buffer) {
    tovanplugin::device::IPolledOutput* const device = polledOutput.load(std::memory_order_acquire);
    if (device == nullptr) {
        return false;
    }
    try {
        return device->write(buffer);
    } catch (...) {
        tovandevkit::DataBufferDeleter()(buffer);
        throw;
    }
}

void NullOutputPipe::forgetDevice() { polledOutput.store(nullptr, std::memory_order_release); }

} // namespace tovancore
