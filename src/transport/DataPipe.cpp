/*
 * Queues buffers between a writing and a reading thread and keeps a running total of their counts,
 * which both sides consult before taking the lock. Writes pass through queueCounted(), reads that
 * must notify through readIntoTelling(); both handle one buffer at a time and call the handler
 * after each, still under the lock. Because the caller's counters are updated before each
 * notification, an exception from a handler leaves them showing exactly which buffers have changed
 * owner.
 */
#include "transport/DataPipe.hpp"

#include <Vornic/System/TLockGuard.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>

#include <exception>

namespace tovancore {

using Guard = Vornic::System::TLockGuard<Vornic::System::CriticalSection>;

#if !defined(_WIN32)
static_assert(sizeof(Vornic::System::CriticalSection) + sizeof(std::atomic<unsigned int>) +
                      sizeof(unsigned int) + sizeof(BufferQueue) <=
                  64,
              "the lock, the count, the limit and the queue's ends fit one cache line");
#endif

// A kind left out of told gets a null handler: told = 5 keeps writes and flushes, so readInto()
// takes its path without notifications.
DataPipe::DataPipe(unsigned int limit, IEventHandler* handler, unsigned int told)
    : dataCount(0), dataLimit(limit), writeHandler((told & TELLS_WRITES) != 0 ? handler : nullptr),
      readHandler((told & TELLS_READS) != 0 ? handler : nullptr),
      flushHandler((told & TELLS_FLUSHES) != 0 ? handler : nullptr) {}

DataPipe::~DataPipe() {
    try {
        releaseAll();
    } catch (...) {
        // A destructor cannot pass it on; every buffer has been released all the same.
    }
}

unsigned int DataPipe::getDataAvailable() {
    Guard guard(lock);
    return dataCount.load(std::memory_order_relaxed);
}

unsigned int DataPipe::getSpaceAvailable() {
    Guard guard(lock);
    const unsigned int queued = dataCount.load(std::memory_order_relaxed);
    // The last buffer accepted may overshoot the limit: with limit 100 and 99 queued, one of 50
    // makes 149, and a bare subtraction would wrap around.
    return queued < dataLimit ? dataLimit - queued : 0;
}

// One buffer at most: the take of readInto() with room for one.
bool DataPipe::read(tovanplugin::IDataBuffer*& buffer) {
    buffer = nullptr;
    std::size_t taken = 0;
    unsigned int countRead = 0;
    readInto(1, &buffer, 1, taken, countRead);
    // Judged by taken, since a buffer with count 0 can be handed out ahead of others and leaves
    // countRead at 0.
    return taken != 0;
}

void DataPipe::readIntoTelling(unsigned int count, tovanplugin::IDataBuffer** slots,
                               std::size_t room, std::size_t& taken, unsigned int& countRead) {
    Guard guard(lock);
    while (countRead < count && taken < room) {
        unsigned int bufferCount = 0;
        tovanplugin::IDataBuffer* const buffer = removeOldest(bufferCount);
        if (buffer == nullptr) {
            return;
        }
        slots[taken] = buffer;
        countRead += bufferCount;
        // taken is raised before the call runs, so a throwing handler leaves this buffer counted;
        // the slot goes by reference so that releaseHandedOut() can null it.
        tellRead(slots[taken++]);
    }
}

tovanplugin::IDataBuffer* DataPipe::removeOldest(unsigned int& removedCount) {
    const unsigned int queued = dataCount.load(std::memory_order_relaxed);
    if (queued == 0 || buffers.empty()) {
        return nullptr;
    }
    tovanplugin::IDataBuffer* const buffer = buffers.front();
    // Asked before the buffer leaves the queue: if getCount() throws, it stays queued and owned.
    const unsigned int count = buffer->getCount();
    buffers.popFront();
    // Relies on getCount() giving the same number as when the buffer was queued.
    dataCount.store(queued - count, std::memory_order_relaxed);
    removedCount = count;
    return buffer;
}

void DataPipe::pushBack(tovanplugin::IDataBuffer* buffer, unsigned int count) noexcept {
    buffers.pushBack(buffer);
    // A separate load and store are enough because only the lock's holder writes the count;
    // accepts() has ruled out overflow.
    dataCount.store(dataCount.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
}

void DataPipe::tellWritten() {
    if (writeHandler != nullptr) {
        writeHandler->dataWritten(dataCount.load(std::memory_order_relaxed));
    }
}

void DataPipe::tellRead(tovanplugin::IDataBuffer*& handed) {
    if (readHandler == nullptr) {
        return;
    }
    handingOut = &handed;
    try {
        readHandler->dataRead(dataCount.load(std::memory_order_relaxed));
    } catch (...) {
        handingOut = nullptr;
        throw;
    }
    handingOut = nullptr;
}

void DataPipe::releaseHandedOut() noexcept {
    // Re-entrant, so the reading thread passes straight through from inside dataRead; another
    // thread waits until the read is over and finds null.
    Guard guard(lock);
    if (handingOut != nullptr) {
        tovandevkit::DataBufferDeleter()(*handingOut);
        *handingOut = nullptr;
    }
}

bool DataPipe::write(tovanplugin::IDataBuffer* buffer) {
    if (looksFull()) {
        return false;
    }
    // Asked before the lock is taken, so that the lock is held no longer than the queue needs.
    CountedBuffer item{buffer, 0};
    std::size_t queued = 0;
    try {
        item.count = buffer->getCount();
        queueCounted(&item, 1, queued);
    } catch (...) {
        // Not queued (its getCount(), no memory): the buffer is ended here. Queued (the
        // handler threw): the pipe holds it.
        if (queued == 0) {
            tovandevkit::DataBufferDeleter()(buffer);
        }
        throw;
    }
    return queued != 0;
}

void DataPipe::writeAll(const CountedBuffer* items, std::size_t size, std::size_t& queued) {
    if (size == 0 || looksFull()) {
        return;
    }
    queueCounted(items, size, queued);
}

void DataPipe::queueCounted(const CountedBuffer* items, std::size_t size, std::size_t& queued) {
    Guard guard(lock);
    for (std::size_t index = 0; index < size; ++index) {
        // Checked anew for each item: with limit 100 and 98 queued, counts 1 and 5 go in, making
        // 104, and a third is refused.
        if (!accepts(dataCount.load(std::memory_order_relaxed), items[index].count)) {
            return;
        }
        // Comes before pushBack(), which cannot fail; if this throws, the item is neither queued
        // nor counted.
        buffers.reserveOne();
        pushBack(items[index].buffer, items[index].count);
        ++queued;
        tellWritten();
    }
}

void DataPipe::flush() {
    Guard guard(lock);
    // If a release throws, the exception leaves here with the queue already empty, and the handler
    // is not told.
    releaseAll();
    if (flushHandler != nullptr) {
        flushHandler->dataFlushed(dataCount.load(std::memory_order_relaxed));
    }
}

void DataPipe::releaseAll() {
    std::exception_ptr firstFailure;
    while (!buffers.empty()) {
        tovanplugin::IDataBuffer* const buffer = buffers.front();
        buffers.popFront();
        try {
            buffer->release();
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    dataCount.store(0, std::memory_order_relaxed);
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

} // namespace tovancore
