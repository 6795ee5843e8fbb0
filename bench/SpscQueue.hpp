#pragma once

#include <tovanplugin/IDataBuffer.hpp>

#include <readerwriterqueue/readerwriterqueue.h>

namespace tovanbench {

// The strongest peer a user could take off the shelf for one producer and one consumer: a
// lock-free single-producer single-consumer queue of buffers (moodycamel::ReaderWriterQueue),
// with room made for the limit up front so that a write never allocates. It bounds buffers,
// not counts (the benchmarks move one-count buffers, where the two are the same), and it rounds
// the room up: a queue made for 1 000 holds up to 1 023. One thread may write, one other read;
// no notification.
class SpscQueue {
public:
    explicit SpscQueue(unsigned int limit) : buffers(limit) {}

    bool write(tovanplugin::IDataBuffer* buffer) { return buffers.try_enqueue(buffer); }

    bool read(tovanplugin::IDataBuffer*& buffer) {
        if (buffers.try_dequeue(buffer)) {
            return true;
        }
        buffer = nullptr;
        return false;
    }

private:
    moodycamel::ReaderWriterQueue<tovanplugin::IDataBuffer*> buffers;
};

} // namespace tovanbench
