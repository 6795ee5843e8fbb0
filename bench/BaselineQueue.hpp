#pragma once

#include <tovanplugin/IDataBuffer.hpp>

#include <deque>
#include <mutex>

namespace tovanbench {

// What a pipe is measured against: the plain way to write a bounded queue of buffers, a
// std::deque under a std::mutex, with the pipe's admission rule (a buffer is taken whole while
// one count of space is left) and nothing else: no re-entrancy, no notification.
class BaselineQueue {
public:
    explicit BaselineQueue(unsigned int limit) : limit(limit) {}

    bool write(tovanplugin::IDataBuffer* buffer) {
        std::lock_guard<std::mutex> guard(mutex);
        if (count >= limit) {
            return false;
        }
        buffers.push_back(buffer);
        count += buffer->getCount();
        return true;
    }

    bool read(tovanplugin::IDataBuffer*& buffer) {
        std::lock_guard<std::mutex> guard(mutex);
        if (buffers.empty()) {
            buffer = nullptr;
            return false;
        }
        buffer = buffers.front();
        buffers.pop_front();
        count -= buffer->getCount();
        return true;
    }

private:
    std::mutex mutex;
    std::deque<tovanplugin::IDataBuffer*> buffers;
    unsigned int count = 0;
    const unsigned int limit;
};

} // namespace tovanbench
