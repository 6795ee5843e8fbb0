/*
 * Passes space checks and writes straight to the polled device, ending the buffer's life only when
 * a write throws.
 */
#include "transport/NullOutputPipe.hpp"

#include <tovandevkit/DataBufferDeleter.hpp>

namespace tovancore {

NullOutputPipe::NullOutputPipe(tovanplugin::device::IPolledOutput& polledOutput)
    : DataPipe(0, nullptr), polledOutput(polledOutput) {}

NullOutputPipe::~NullOutputPipe() = default;

unsigned int NullOutputPipe::getSpaceAvailable() { return polledOutput.isSpaceAvailable() ? 1 : 0; }

bool NullOutputPipe::write(tovanplugin::IDataBuffer* buffer) {
    try {
        return polledOutput.write(buffer);
    } catch (...) {
        // A false return must not come here: the caller still owns that buffer.
        tovandevkit::DataBufferDeleter()(buffer);
        throw;
    }
}

} // namespace tovancore
