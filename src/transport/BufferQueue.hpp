#pragma once

#include <tovanplugin/IDataBuffer.hpp>

#include <cstddef>
#include <memory>

namespace tovancore {

// A first-in-first-out ring of buffer pointers that grows by doubling and never shrinks, so a
// pipe in steady use allocates nothing. Not locked: the pipe holds its lock around every call.
class BufferQueue {
public:
    BufferQueue() = default;
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    bool empty() const { return size == 0; }
    std::size_t length() const { return size; }
    tovanplugin::IDataBuffer* front() const { return slots[head]; }

    // Makes room for one more buffer; may throw std::bad_alloc and then changes nothing.
    void reserveOne() {
        if (size == capacity) {
            grow();
        }
    }
    // Requires reserveOne() first; never throws.
    void pushBack(tovanplugin::IDataBuffer* buffer) noexcept {
        slots[(head + size) & (capacity - 1)] = buffer;
        ++size;
    }
    void popFront() noexcept {
        head = (head + 1) & (capacity - 1);
        --size;
    }

private:
    void grow();

    std::unique_ptr<tovanplugin::IDataBuffer*[]> slots;
    std::size_t capacity = 0; // 0 or a power of two
    std::size_t head = 0;
    std::size_t size = 0;
};

} // namespace tovancore
