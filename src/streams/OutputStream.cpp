#include <tovancore/OutputStream.hpp>

#include <tovancore/Converter.hpp>

#include "transport/NullOutputPipe.hpp"
#include "transport/OutputPipe.hpp"
#include "transport/OutputPump.hpp"
#include "transport/PipeWaiters.hpp"
#include "transport/WaitPlan.hpp"

#include <bravok/BkException.hpp>
#include <tovancore/errors.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>

namespace tovancore {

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
    unsigned int accepted = 0;
    bool queuedAny = false;
    // Asked once a call, not once an element: the limit never changes, and each question takes
    // the pipe's lock, which the device side is waiting for.
    const bool synchronous = !data.empty() && getDataLimit() == 0;
    try {
        for (const void* datum : data) {
            tovanplugin::IDataBuffer* const buffer = convert(datum);
            // Asked before the hand-over: once queued, a reader may end the buffer at any moment.
            const unsigned int count = countOf(buffer);
            // A hand-over that throws has taken the buffer (the pipe released or kept it; a
            // device that throws may hold it), so it is left alone here.
            if (!writeBuffer(buffer)) {
                buffer->release();
                break;
            }
            queuedAny = true;
            accepted += count;
            if (synchronous) {
                break;
            }
        }
    } catch (...) {
        if (queuedAny) {
            wakePump();
            noticeOutputWritten();
        }
        throw;
    }
    if (queuedAny) {
        wakePump(); // a pump waiting for data may go on at once
        noticeOutputWritten();
    }
    return accepted;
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
    const auto takesNoMore = [this] {
        return hasPump() ? hasPumpFailure() || pumpSawDeviceDone() : isDeviceDone();
    };
    return getWaiters().wait(
        timeoutSeconds,
        [&] {
            return plan.recheckSeconds(hasPump(), [this] { return deviceSink.getPolledOutput(); });
        },
        [&] { return getSpaceAvailable() >= plan.counts || takesNoMore(); },
        [&] { return !plan.synchronous && getSpaceAvailable() >= plan.counts; });
}

bool OutputStream::isDeviceDone() const { return deviceSink.isDeviceDone(); }

unsigned int OutputStream::getCountDimension() const {
    return converter.getCountDimensionFromClient();
}

bool OutputStream::isDataAvailable() const { return getDataAvailable() != 0; }

// A buffer handed out before the pipe's notification threw is released here, since the caller
// never receives it. Either way it has left the queue: waiters for space are told once the pipe's
// lock is given back, so that a woken one does not find it held.
tovanplugin::IDataBuffer* OutputStream::read() {
    tovanplugin::IDataBuffer* buffer = nullptr;
    try {
        readBuffer(buffer);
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
