/*
 * Passes availability checks and reads straight to the polled device on the calling thread.
 */
#include "transport/NullInputPipe.hpp"

namespace tovancore {

NullInputPipe::NullInputPipe(tovanplugin::device::IPolledInput& polledInput)
    : DataPipe(0, nullptr), polledInput(polledInput) {}

NullInputPipe::~NullInputPipe() = default;

unsigned int NullInputPipe::getDataAvailable() { return polledInput.isDataAvailable() ? 1 : 0; }

bool NullInputPipe::read(tovanplugin::IDataBuffer*& buffer) {
    // Overwrites the caller's pointer even when the device yields null.
    buffer = polledInput.read();
    return buffer != nullptr;
}

} // namespace tovancore
