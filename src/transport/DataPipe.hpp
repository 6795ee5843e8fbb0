#pragma once

#include "transport/BufferQueue.hpp"

#include <Vornic/System/CriticalSection.hpp>
#include <Vornic/System/TLockGuard.hpp>
#include <tovanplugin/IDataBuffer.hpp>

#include <atomic>
#include <cstddef>

namespace tovancore {

// The bounded first-in-first-out queue of data buffers on every stream, measured in counts.
// Every operation that changes the pipe holds the pipe's re-entrant lock from start to end, the
// notification included, so a handler may call back into the same pipe on its own thread. Any
// thread may call any operation; only the destructor requires every other thread to have stopped
// using the pipe.
//
// A read that finds no data and a write that finds no space answer from a look at the count,
// without the lock: they change nothing and tell no one, and the count they see is one the pipe
// has held, no older than any change the calling thread has learnt of (the count is stored under
// the lock before the handler is told), so the answer is one a locked look could have given. A
// reader polling an empty pipe, or a writer a full one, thus does not hold up the other side. The
// queries (getDataAvailable, getSpaceAvailable) still look under the lock, which the stream's
// waiters rely on (see PipeWaiters); the device side and the input pump, which learn of freed
// space from a wake-up sent after the lock is given back rather than from the waiters, ask
// looksSpaceAvailable() instead.
class DataPipe {
public:
    // Told of every change of the kinds the pipe was given (Told), under the pipe's lock; total is
    // the count queued after the change.
    class IEventHandler {
    public:
        virtual void dataWritten(unsigned int total) = 0;
        virtual void dataRead(unsigned int total) = 0;
        virtual void dataFlushed(unsigned int total) = 0;
        virtual ~IEventHandler() {}
    };

    // The changes a handler is told of. A pipe whose handler ignores a kind of change leaves it
    // out, so that no call is made for it under the lock.
    enum Told : unsigned int {
        TELLS_WRITES = 1,
        TELLS_READS = 2,
        TELLS_FLUSHES = 4,
        TELLS_ALL = 7
    };

    // limit: counts; 0 accepts no buffer. handler: may be null; not owned. told: TELLS_ values.
    DataPipe(unsigned int limit, IEventHandler* handler, unsigned int told = TELLS_ALL);
    DataPipe(const DataPipe&) = delete;
    DataPipe& operator=(const DataPipe&) = delete;
    // Releases every buffer still queued, oldest first; sends nothing.
    virtual ~DataPipe();

    virtual unsigned int getDataAvailable();
    // The limit minus the counts queued, or 0 once they reach the limit.
    virtual unsigned int getSpaceAvailable();
    // Whether a write could find space, from the look without the lock (see above).
    bool looksSpaceAvailable() const { return !looksFull(); }
    // Never changes, so it is read without the lock.
    unsigned int getDataLimit() const { return dataLimit; }
    // Hands out the oldest buffer, which then belongs to the caller; false and a null buffer when
    // there is no data. When the handler throws, the buffer has been handed out already.
    virtual bool read(tovanplugin::IDataBuffer*& buffer);
    // What read() one call after another would do, under one take of the lock: hands out the
    // oldest buffers into slots[taken..room), counting each in taken and adding its count to
    // countRead, until countRead reaches count, the room is used up or there is no data. As with
    // read(), each buffer's getCount() is asked before it leaves (when it throws, that buffer
    // stays queued, the ones before it are handed out) and the handler is told after each (when
    // it throws, that buffer is handed out). Only for a pipe that queues (not the synchronous
    // ones, which override read()).
    // Inline, since every client read() takes through it: a pipe that tells no one of reads (the
    // input pipe) takes without a call more than the lock's.
    void readInto(unsigned int count, tovanplugin::IDataBuffer** slots, std::size_t room,
                  std::size_t& taken, unsigned int& countRead) {
        if (looksEmpty()) {
            return;
        }
        if (readHandler != nullptr) {
            readIntoTelling(count, slots, room, taken, countRead);
            return;
        }
        const Vornic::System::TLockGuard<Vornic::System::CriticalSection> guard(lock);
        takeUntold(count, slots, room, taken, countRead);
    }
    // Queues buffer (never null) while at least one count of space is left, whatever its count;
    // false, with the buffer untouched, when there is no space or its count would carry the total
    // past 4294967295. The count is asked before the lock is taken, so that the lock is held no
    // longer than the queue needs (not at all when the pipe is seen full without the lock). When
    // write throws, the buffer is no longer the caller's: an exception before it was queued (its
    // getCount(), no memory) releases it, one from the handler leaves it queued.
    virtual bool write(tovanplugin::IDataBuffer* buffer);
    // A buffer and the count its owner has asked of it.
    struct CountedBuffer {
        tovanplugin::IDataBuffer* buffer;
        unsigned int count;
    };
    // What write() one buffer after another would do, under one take of the lock, for buffers
    // whose counts the caller has asked: queues items[0..size) in order, telling the handler
    // after each, until one is refused; queued counts the ones queued. Every buffer not queued
    // stays the caller's, untouched, also when making room throws (no memory) and when the
    // handler throws (the buffer it was told of is queued and counted). Only for a pipe that
    // queues (not the synchronous ones, which override write()).
    void writeAll(const CountedBuffer* items, std::size_t size, std::size_t& queued);
    // The counts queued, without the lock: a total the pipe really held at some moment, stored
    // under the lock after every change. Exact for the only thread that adds to the pipe, an
    // upper bound of what it will find while no one else adds; a client's wait uses it only to
    // end with true, and looks again under the lock before it sleeps.
    unsigned int peekDataCount() const { return dataCount.load(std::memory_order_relaxed); }
    // Whether write() of a buffer of count would accept it with queued counts in the pipe.
    bool accepts(unsigned int queued, unsigned int count) const {
        return queued < dataLimit && count <= MAX_TOTAL - queued;
    }
    // Releases every queued buffer, oldest first, then tells the handler dataFlushed(0).
    virtual void flush();
    // The device is gone (termed): a pipe that calls it (the synchronous ones) calls it no more.
    virtual void forgetDevice() {}
    // On the thread of a read, from within its handler's dataRead (so under the lock): releases
    // the buffer that the read is handing out, which the read then hands out as null. Does
    // nothing elsewhere.
    void releaseHandedOut() noexcept;

private:
    static constexpr unsigned int MAX_TOTAL = 4294967295u;

    // readInto() for a pipe with a read handler: takes the lock, and tells the handler after each
    // buffer.
    void readIntoTelling(unsigned int count, tovanplugin::IDataBuffer** slots, std::size_t room,
                         std::size_t& taken, unsigned int& countRead);
    // Under the lock, with no read handler: readInto()'s loop, kept in locals, which go to taken
    // and countRead once it ends, also when a getCount() throws.
    void takeUntold(unsigned int count, tovanplugin::IDataBuffer** slots, std::size_t room,
                    std::size_t& taken, unsigned int& countRead) {
        std::size_t size = taken;
        unsigned int counted = countRead;
        unsigned int queued = dataCount.load(std::memory_order_relaxed);
        try {
            while (counted < count && size < room && queued != 0 && !buffers.empty()) {
                tovanplugin::IDataBuffer* const buffer = buffers.front();
                // Asked before the buffer leaves the queue: if it throws, the buffer stays.
                const unsigned int bufferCount = buffer->getCount();
                buffers.popFront();
                queued -= bufferCount;
                dataCount.store(queued, std::memory_order_relaxed);
                slots[size++] = buffer;
                counted += bufferCount;
            }
        } catch (...) {
            taken = size;
            countRead = counted;
            throw;
        }
        taken = size;
        countRead = counted;
    }
    // Under the lock: takes the oldest buffer out of the queue (and its count, into
    // removedCount), or returns null when there is no data; tells no one.
    tovanplugin::IDataBuffer* removeOldest(unsigned int& removedCount);
    // Under the lock, after a buffer has left into handed: tells the handler dataRead(total
    // left); meanwhile releaseHandedOut() may end the buffer.
    void tellRead(tovanplugin::IDataBuffer*& handed);
    // writeAll() once the pipe may have space: takes the lock and queues, telling the handler
    // after each buffer, until one is refused.
    void queueCounted(const CountedBuffer* items, std::size_t size, std::size_t& queued);
    // Under the lock, with room made: queues an accepted buffer; tells no one.
    void pushBack(tovanplugin::IDataBuffer* buffer, unsigned int count) noexcept;
    // Under the lock, after a buffer was queued: tells the handler dataWritten(total).
    void tellWritten();
    // Releases and removes every queued buffer. Each is removed before it is released; when a
    // release() throws, the rest are still released and the first exception is rethrown.
    void releaseAll();

    // The look without the lock; the count is stored under the lock after every change.
    bool looksEmpty() const { return dataCount.load(std::memory_order_relaxed) == 0; }
    bool looksFull() const { return dataCount.load(std::memory_order_relaxed) >= dataLimit; }

    // The lock, the count and the queue's ends share one cache line (the handlers, which never
    // change, start the next): a device side writing while a client reads finds one line moved
    // to the other thread after each of the client's takes, not two. The static_assert in the
    // source file keeps them together.
    alignas(64) Vornic::System::CriticalSection lock;
    std::atomic<unsigned int> dataCount; // written under the lock only
    const unsigned int dataLimit;
    BufferQueue buffers;
    // The handler for each kind of change it is told of, else null.
    IEventHandler* const writeHandler;
    IEventHandler* const readHandler;
    IEventHandler* const flushHandler;
    // Where the read whose dataRead runs is handing its buffer out; under the lock, else null.
    // Written by the reading side around each notification, so on a line of its own: the writing
    // side, which reads the handlers, never finds it moved away.
    alignas(64) tovanplugin::IDataBuffer** handingOut = nullptr;
};

} // namespace tovancore
