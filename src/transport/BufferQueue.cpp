/*
 * Doubles the ring and unrolls it, so that the oldest buffer lands in slot 0.
 */
#include "transport/BufferQueue.hpp"

namespace tovancore {

void BufferQueue::grow() {
    const std::size_t newCapacity = capacity == 0 ? 16 : capacity * 2;
    std::unique_ptr<tovanplugin::IDataBuffer*[]> newSlots(
        new tovanplugin::IDataBuffer*[newCapacity]);
    for (std::size_t index = 0; index < size; ++index) {
        // With capacity 16 and head 14, index 3 comes from slot 17 & 15 = 1.
        newSlots[index] = slots[(head + index) & (capacity - 1)];
    }
    slots = std::move(newSlots);
    capacity = newCapacity;
    head = 0;
}

} // namespace tovancore
