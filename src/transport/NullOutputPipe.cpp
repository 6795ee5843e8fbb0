#include "transport/NullOutputPipe.hpp"

namespace tovancore {

NullOutputPipe::NullOutputPipe(tovanplugin::device::IPolledOutput& polledOutput)
    : DataPipe(0, nullptr), polledOutput(polledOutput) {}

NullOutputPipe::~NullOutputPipe() = default;

unsigned int NullOutputPipe::getSpaceAvailable() { return polledOutput.isSpaceAvailable() ? 1 : 0; }

bool NullOutputPipe::write(tovanplugin::IDataBuffer* buffer) { return polledOutput.write(buffer); }

} // namespace tovancore
