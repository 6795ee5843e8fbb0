/*
 * Turns buffers into client data and back by pointer casts alone, with no copy.
 */
#include "BenchConverter.hpp"

namespace tovanbench {

void* BenchConverter::convertDataToClient(const tovanplugin::IDataBuffer* buffer) {
    return const_cast<tovanplugin::IDataBuffer*>(buffer);
}

tovanplugin::IDataBuffer* BenchConverter::convertDataFromClient(const void* data) {
    // The pointer must have been an IDataBuffer* when it became void*.
    return static_cast<tovanplugin::IDataBuffer*>(const_cast<void*>(data));
}

} // namespace tovanbench
