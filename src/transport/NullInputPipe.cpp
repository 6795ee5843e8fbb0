#include "transport/NullInputPipe.hpp"

namespace tovancore {

NullInputPipe::NullInputPipe(tovanplugin::device::IPolledInput& polledInput)
    : DataPipe(0, nullptr), polledInput(&polledInput) {}

NullInputPipe::~NullInputPipe() = default;

unsigned int NullInputPipe::getDataAvailable() {
    tovanplugin::device::IPolledInput* const device = polledInput.load(std::memory_order_acquire);
    return device != nullptr && device->isDataAvailable() ? 1 : 0;
}

bool NullInputPipe::read(tovanplugin::IDataBuffer*& buffer) {
    tovanplugin::device::IPolledInput* const device = polledInput.load(std::memory_order_acquire);
    buffer = device != nullptr ? device->read() : nullptr;
    return buffer != nullptr;
}

void NullInputPipe::forgetDevice() { polledInput.store(nullptr, std::memory_order_release); }

} // namespace tovancore
