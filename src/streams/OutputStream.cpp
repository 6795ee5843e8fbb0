#include <tovancore/OutputStream.hpp>

#include <tovancore/Converter.hpp>

#include "transport/DataPipe.hpp"
#include "transport/NullOutputPipe.hpp"
#include "transport/OutputPipe.hpp"
#include "transport/OutputPump.hpp"
#include "transport/PipeWaiters.hpp"
#include "transport/WaitPlan.hpp"

#include <bravok/BkException.hpp>
#include <tovancore/errors.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>

namespace tovancore {

namespace {
// The buffers of one OutputStream::write that are converted but not yet queued, each certain to be
// accepted except the last, queued together under one take of the pipe's lock. Only the client's
// thread adds to an output pipe, so the counts it finds queued can only fall until it queues
// more itself: a buffer that the pipe would accept on top of what was queued at the last look and
// what waits here is certain to be accepted when its turn comes. Every buffer still waiting when
// the write ends early (an exception, a refusal) is released here, once, in order.
class PendingBuffers {
public:
    explicit PendingBuffers(DataPipe& pipe) : pipe(pipe), queuedBound(pipe.peekDataCount()) {}
    PendingBuffers(const PendingBuffers&) = delete;
    PendingBuffers& operator=(const PendingBuffers&) = delete;
    ~PendingBuffers() { releaseWaiting(); }

    // Takes a converted buffer; true when the pipe is certain to accept it.
    bool add(tovanplugin::IDataBuffer* buffer, unsigned int count) noexcept {
        waiting[size++] = {buffer, count};
        if (!pipe.accepts(queuedBound, count)) {
            return false;
        }
        queuedBound += count;
        return true;
    }
    bool full() const { return size == ROOM; }

    // Queues every waiting buffer; false when one was refused, which is released, as are any
    // after it. When queueing throws, the ones not queued are left to the destructor.
    bool queue() {
        std::size_t queued = 0;
        try {
            pipe.writeAll(waiting + first, size - first, queued);
        } catch (...) {
            settle(queued);
            throw;
        }
        settle(queued);
        if (first == size) {
            first = size = 0;
            queuedBound = pipe.peekDataCount();
            return true;
        }
        // Released as a refused buffer always is: a release() that throws ends the write with
        // its exception, and the destructor releases the rest.
        tovanplugin::IDataBuffer* const refused = waiting[first++].buffer;
        refused->release();
        releaseWaiting();
        return false;
    }

    // Queues the waiting buffers, all certain to be accepted, while an exception passes; what
    // it cannot queue is released, and an exception of its own gives way to the first one.
    void queueBeforeFailure() noexcept {
        try {
            queue();
        } catch (...) {
        }
    }

    // The synchronous hand-over of one buffer (see OutputStream::write): a hand-over that throws
    // has taken the buffer (the device may hold it); a refused one is released.
    void handOver(tovanplugin::IDataBuffer* buffer, unsigned int count) {
        if (!pipe.write(buffer)) {
            buffer->release();
            return;
        }
        anyQueued = true;
        acceptedCounts += count;
    }

    bool queuedAny() const { return anyQueued; }
    unsigned int accepted() const { return acceptedCounts; }

private:
    static constexpr std::size_t ROOM = 64;

    // The next `queued` waiting buffers are the pipe's now.
    void settle(std::size_t queued) noexcept {
        for (std::size_t index = first; index < first + queued; ++index) {
            acceptedCounts += waiting[index].count;
        }
        anyQueued = anyQueued || queued > 0;
        first += queued;
    }
    void releaseWaiting() noexcept {
        for (std::size_t index = first; index < size; ++index) {
            tovandevkit::DataBufferDeleter()(waiting[index].buffer);
        }
        first = size = 0;
    }

    DataPipe& pipe;
    DataPipe::CountedBuffer waiting[ROOM];
    std::size_t first = 0; // waiting[first..size) are converted and not yet queued
    std::size_t size = 0;
    unsigned int queuedBound; // at least what the pipe holds once the waiting ones are queued
    unsigned int acceptedCounts = 0;
    bool anyQueued = false;
};
} // namespace

OutputStream::OutputStream(tovanplugin::device::IDataSink& sink, Converter& converter,
                           Channel::IEventHandler& handler, unsigned int limit)
    : Stream(new OutputPipe(limit, handler), nullptr), deviceSink(sink), converter(converter) {
    tovanplugin::device::IPolledOutput* const polledOutput = deviceSink.getPolledOutput();
    if (polledOutput != nullptr && limit > 0) {
        setPump(new OutputPump(&deviceSink, polledOutput, this, &getWaiters()));
    } else if (polledOutput != nullptr) {
        setPipe(new NullOutputPipe(*polledOutput));
    } else if (limit == 0) {
        throw bravok::BkException(errors::outputstream::synchronousOutputNotPossible,
                                  errors::outputstream::synchronousOutputNotPossibleMessage);
    }
}

OutputStream::~OutputStream() = default;

unsigned int OutputStream::write(const std::vector<void*>& data) {
    rethrowPumpFailure();
    DataPipe& pipe = getPipe();
    PendingBuffers pending(pipe);
    try {
        for (const void* datum : data) {
            tovanplugin::IDataBuffer* buffer = nullptr;
            unsigned int count = 0;
            try {
                buffer = convert(datum);
                // Asked before the hand-over: once queued, a reader may end the buffer at any
                // moment.
                count = countOf(buffer);
            } catch (...) {
                // What came before is queued, as if each had been queued once converted.
                pending.queueBeforeFailure();
                throw;
            }
            if (pipe.getDataLimit() == 0) {
                // Synchronous: one element at most, straight to the device. A hand-over that
                // throws has taken the buffer (the device may hold it): it is left alone here.
                pending.handOver(buffer, count);
                break;
            }
            // A buffer certain to be accepted waits for the next one, so that many are queued
            // under one take of the pipe's lock; the first that might be refused is queued with
            // those before it, and only an accepted one lets the next element be converted.
            if (pending.add(buffer, count) && !pending.full()) {
                continue;
            }
            if (!pending.queue()) {
                break;
            }
        }
        pending.queue();
    } catch (...) {
        if (pending.queuedAny()) {
            wakePump();
            noticeOutputWritten();
        }
        throw;
    }
    if (pending.queuedAny()) {
        wakePump(); // a pump waiting for data may go on at once
        noticeOutputWritten();
    }
    return pending.accepted();
}

void OutputStream::flush() {
    rethrowPumpFailure();
    Stream::flush();
}

tovanplugin::IDataBuffer* OutputStream::convert(const void* datum) {
    tovanplugin::IDataBuffer* const buffer = converter.convertDataFromClient(datum);
    if (buffer == nullptr) {
        throw bravok::BkException(errors::write::couldNotConvert,
                                  errors::write::couldNotConvertMessage);
    }
    return buffer;
}

// The buffer's count; a buffer whose getCount() throws is still the stream's and is released.
unsigned int OutputStream::countOf(tovanplugin::IDataBuffer* buffer) {
    try {
        return buffer->getCount();
    } catch (...) {
        tovandevkit::DataBufferDeleter()(buffer);
        throw;
    }
}

bool OutputStream::waitForSpace(unsigned int count, double timeoutSeconds) {
    const WaitPlan plan = WaitPlan::of(count, getDataLimit());
    const auto takesNoMore = [this] { return hasPump() ? pumpMovesNoMore() : isDeviceDone(); };
    return getWaiters().wait(
        timeoutSeconds,
        [&] {
            return plan.recheckSeconds(hasPump(), [this] { return deviceSink.getPolledOutput(); });
        },
        [&] {
            return plan.seesSpace(getPipe().peekDataCount(), getDataLimit()) ||
                   getSpaceAvailable() >= plan.counts || takesNoMore();
        },
        [&] { return !plan.synchronous && getSpaceAvailable() >= plan.counts; },
        [&] { return plan.seesSpace(getPipe().peekDataCount(), getDataLimit()); });
}

// After term the device is gone: it takes nothing more.
bool OutputStream::isDeviceDone() const { return isDeviceForgotten() || deviceSink.isDeviceDone(); }

unsigned int OutputStream::getCountDimension() const {
    return converter.getCountDimensionFromClient();
}

// Asked by the device side and the output pump, also again and again while the pump spins for
// the client's next buffer, so without the lock: a read looks again under it.
bool OutputStream::isDataAvailable() const { return getPipe().peekDataCount() != 0; }

// A buffer handed out before the pipe's notification threw is released here, since the caller
// never receives it. Either way it has left the queue: waiters for space are told once the pipe's
// lock is given back, so that a woken one does not find it held.
tovanplugin::IDataBuffer* OutputStream::read() {
    tovanplugin::IDataBuffer* buffer = nullptr;
    try {
        getPipe().read(buffer);
    } catch (...) {
        getWaiters().notifyPipeChange();
        tovandevkit::DataBufferDeleter()(buffer);
        throw;
    }
    if (buffer != nullptr) {
        getWaiters().notifyPipeChange();
    }
    return buffer;
}

} // namespace tovancore
