#include <tovancore/Stream.hpp>

#include "channel/DeviceNotices.hpp"
#include "transport/DataPipe.hpp"
#include "transport/DataPump.hpp"
#include "transport/PipeWaiters.hpp"

#include <exception>

namespace tovancore {

Stream::Stream(DataPipe* pipe, DataPump* pump)
    : opened(false), waiters(std::make_unique<PipeWaiters>()), pipe(pipe), pump(pump) {}

Stream::~Stream() {
    // No waiting thread may be left in what is freed below, also none held at the door.
    waiters->end();
    // The pump's thread uses the pipe until it has stopped: pump first, then the pipe, also when
    // the pump's destruction throws.
    try {
        pump.reset();
    } catch (...) {
    }
}

// Flushing frees the space that an input pump or a client's wait for space may be waiting for,
// also when a release throws.
void Stream::flush() {
    try {
        pipe->flush();
    } catch (...) {
        wakePump();
        waiters->notifyPipeChange();
        throw;
    }
    wakePump();
    waiters->notifyPipeChange();
}

void Stream::open() {
    if (pump) {
        pump->start();
    }
    opened = true;
    waiters->open();
}

// The waiters are sent away first: once they have left, none asks the device anything, and the
// channel may close or term it.
void Stream::close() {
    waiters->close();
    if (pump) {
        pump->stop();
    }
    opened = false;
}

void Stream::forgetDevice() {
    deviceForgotten.store(true, std::memory_order_release);
    if (pipe) {
        pipe->forgetDevice();
    }
}

// The pump's thread, inside the client's handler, under the pipe's lock: the waiters are told to
// go and are waited for only by ~Stream, which last runs once the lock has been given back.
void Stream::endOnPumpThread(std::function<void()> last) {
    waiters->endWithoutWaiting();
    pipe->releaseHandedOut();
    opened = false;
    pump->stopOnOwnThreadThen(std::move(last));
}

unsigned int Stream::getDataAvailable() const { return pipe->getDataAvailable(); }
unsigned int Stream::getSpaceAvailable() const { return pipe->getSpaceAvailable(); }
unsigned int Stream::getDataLimit() const { return pipe->getDataLimit(); }

void Stream::setPipe(DataPipe* const newPipe) {
    pipe.reset();
    pipe.reset(newPipe);
}

void Stream::setPump(DataPump* const newPump) {
    pump.reset();
    pump.reset(newPump);
}

bool Stream::isPumpThread() const { return pump && pump->isPumpThread(); }

void Stream::wakePumpNow() { pump->wake(); }

void Stream::sendOutputWritten() const { deviceNotices->outputWritten(); }

void Stream::sendInputSpaceFreed() const { deviceNotices->inputSpaceFreed(); }

bool Stream::pumpMovesNoMore() const {
    return pump && (pump->hasFailure() || pump->stoppedOnFailure() || pump->sawDeviceDone());
}

void Stream::rethrowPumpFailureNow() {
    const std::exception_ptr failure = pump->takeFailure();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace tovancore
