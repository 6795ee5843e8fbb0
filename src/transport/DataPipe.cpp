#include "transport/DataPipe.hpp"

#include <Vornic/System/TLockGuard.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>

#include <exception>
#include <limits>

namespace tovancore {

using Guard = Vornic::System::TLockGuard<Vornic::System::CriticalSection>;

DataPipe::DataPipe(unsigned int limit, IEventHandler* handler)
    : dataCount(0), dataLimit(limit), eventHandler(handler) {}

DataPipe::~DataPipe() {
    try {
        releaseAll();
    } catch (...) {
        // A destructor cannot pass it on; every buffer has been released all the same.
    }
}

unsigned int DataPipe::getDataAvailable() {
    Guard guard(lock);
    return dataCount;
}

unsigned int DataPipe::getSpaceAvailable() {
    Guard guard(lock);
    return dataCount < dataLimit ? dataLimit - dataCount : 0;
}

unsigned int DataPipe::getDataLimit() {
    Guard guard(lock);
    return dataLimit;
}

bool DataPipe::read(tovanplugin::IDataBuffer*& buffer) {
    buffer = nullptr;
    Guard guard(lock);
    if (getDataAvailable() == 0 || buffers.empty()) {
        return false;
    }
    // Asked before the buffer leaves the queue: if getCount() throws, it stays queued and owned.
    const unsigned int count = buffers.front()->getCount();
    buffer = buffers.front();
    buffers.popFront();
    dataCount -= count;
    if (eventHandler != nullptr) {
        eventHandler->dataRead(dataCount);
    }
    return true;
}

bool DataPipe::write(tovanplugin::IDataBuffer* buffer) {
    Guard guard(lock);
    if (getSpaceAvailable() == 0) {
        return false;
    }
    unsigned int count = 0;
    try {
        count = buffer->getCount();
        if (count > std::numeric_limits<unsigned int>::max() - dataCount) {
            return false;
        }
        buffers.reserveOne();
    } catch (...) {
        tovandevkit::DataBufferDeleter()(buffer);
        throw;
    }
    buffers.pushBack(buffer);
    dataCount += count;
    if (eventHandler != nullptr) {
        eventHandler->dataWritten(dataCount);
    }
    return true;
}

void DataPipe::flush() {
    Guard guard(lock);
    releaseAll();
    if (eventHandler != nullptr) {
        eventHandler->dataFlushed(dataCount);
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
    dataCount = 0;
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

} // namespace tovancore
