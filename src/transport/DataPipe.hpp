#pragma once

#include "transport/BufferQueue.hpp"

#include <Vornic/System/CriticalSection.hpp>
#include <tovanplugin/IDataBuffer.hpp>

namespace tovancore {

// The bounded first-in-first-out queue of data buffers on every stream, measured in counts.
// Every operation holds the pipe's re-entrant lock from start to end, the notification included,
// so a handler may call back into the same pipe on its own thread. Any thread may call any
// operation; only the destructor requires every other thread to have stopped using the pipe.
class DataPipe {
public:
    // Told of every change, under the pipe's lock; total is the count queued after the change.
    class IEventHandler {
    public:
        virtual void dataWritten(unsigned int total) = 0;
        virtual void dataRead(unsigned int total) = 0;
        virtual void dataFlushed(unsigned int total) = 0;
        virtual ~IEventHandler() {}
    };

    // limit: counts; 0 accepts no buffer. handler: may be null; not owned.
    DataPipe(unsigned int limit, IEventHandler* handler);
    DataPipe(const DataPipe&) = delete;
    DataPipe& operator=(const DataPipe&) = delete;
    // Releases every buffer still queued, oldest first; sends nothing.
    virtual ~DataPipe();

    virtual unsigned int getDataAvailable();
    // The limit minus the counts queued, or 0 once they reach the limit.
    virtual unsigned int getSpaceAvailable();
    virtual unsigned int getDataLimit();
    // Hands out the oldest buffer, which then belongs to the caller; false and a null buffer when
    // there is no data. When the handler throws, the buffer has been handed out already.
    virtual bool read(tovanplugin::IDataBuffer*& buffer);
    // Queues buffer (never null) while at least one count of space is left, whatever its count;
    // false, with the buffer untouched, when there is no space or its count would carry the total
    // past 4294967295. When write throws, the buffer is no longer the caller's: an exception
    // before it was queued (its getCount(), no memory) releases it, one from the handler leaves
    // it queued.
    virtual bool write(tovanplugin::IDataBuffer* buffer);
    // Releases every queued buffer, oldest first, then tells the handler dataFlushed(0).
    virtual void flush();

private:
    // Releases and removes every queued buffer. Each is removed before it is released; when a
    // release() throws, the rest are still released and the first exception is rethrown.
    void releaseAll();

    Vornic::System::CriticalSection lock;
    unsigned int dataCount;
    const unsigned int dataLimit;
    BufferQueue buffers;
    IEventHandler* const eventHandler;
};

} // namespace tovancore
