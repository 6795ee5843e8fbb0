#include <tovancore/InputStream.hpp>

#include <tovancore/Converter.hpp>

#include "streams/LocalBlockAllocator.hpp"
#include "transport/InputPipe.hpp"
#include "transport/InputPump.hpp"
#include "transport/NullInputPipe.hpp"
#include "transport/PipeWaiters.hpp"
#include "transport/WaitPlan.hpp"

#include <boost/shared_ptr.hpp>
#include <bravok/BkException.hpp>
#include <tovancore/errors.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>

namespace tovancore {

namespace {
using TakenList = std::vector<tovanplugin::IDataBuffer*>;

// Each thread keeps the storage of its last read's list of taken buffers for its next one, so
// that a read allocates no list once its thread has read as many before. A read within a read
// on the same thread (from a client handler) finds none kept and grows a list of its own.
class ReusedTakenList {
public:
    ReusedTakenList() { list.swap(kept()); }
    ReusedTakenList(const ReusedTakenList&) = delete;
    ReusedTakenList& operator=(const ReusedTakenList&) = delete;
    ~ReusedTakenList() {
        list.clear();
        list.swap(kept());
    }
    TakenList& get() { return list; }

private:
    static TakenList& kept() {
        thread_local TakenList storage;
        return storage;
    }

    TakenList list;
};
} // namespace

InputStream::InputStream(tovanplugin::device::IDataSource& source, Converter& converter,
                         Channel::IEventHandler& handler, unsigned int limit)
    : Stream(new InputPipe(limit, handler), nullptr), deviceSource(source), converter(converter) {
    tovanplugin::device::IPolledInput* const polledInput = deviceSource.getPolledInput();
    if (polledInput != nullptr && limit > 0) {
        setPump(new InputPump(&deviceSource, polledInput, this, &getWaiters()));
    } else if (polledInput != nullptr) {
        setPipe(new NullInputPipe(*polledInput));
    } else if (limit == 0) {
        throw bravok::BkException(errors::inputstream::synchronousInputNotPossible,
                                  errors::inputstream::synchronousInputNotPossibleMessage);
    }
}

InputStream::~InputStream() = default;

void InputStream::read(unsigned int count, std::vector<void*>& data, unsigned int& countRead) {
    rethrowPumpFailure();
    data.clear();
    countRead = 0;
    if (count == 0) {
        return;
    }
    // Every buffer taken belongs to this call until it is converted; whatever ends the call
    // early, the ones from firstOwned on are released here exactly once.
    ReusedTakenList reused;
    TakenList& taken = reused.get();
    std::size_t firstOwned = 0;
    try {
        takeBuffers(count, taken, countRead);
        data.reserve(taken.size());
        for (std::size_t index = 0; index < taken.size(); ++index) {
            firstOwned = index + 1; // from here on `held` ends the buffer, also when it throws
            // The control block of the shared ownership lives in `block`, declared first so that
            // it outlives `held`.
            LocalBlockStorage block;
            const boost::shared_ptr<tovanplugin::IDataBuffer> held(
                taken[index], tovandevkit::DataBufferDeleter(),
                LocalBlockAllocator<tovanplugin::IDataBuffer>(block));
            data.push_back(convert(held.get()));
        }
    } catch (...) {
        releaseFrom(taken, firstOwned);
        throw;
    }
}

// Whole buffers until at least count counts are taken or the pipe yields none; one at most when
// synchronous. Room for each is made before it leaves the pipe, so none is ever dropped. A pump
// waiting for space is woken whenever a buffer may have left the pipe, also when a step throws.
void InputStream::takeBuffers(unsigned int count, std::vector<tovanplugin::IDataBuffer*>& taken,
                              unsigned int& countRead) {
    // Asked once a call, not once a buffer: the limit never changes, and each question takes the
    // pipe's lock, which the device side is waiting for.
    const bool synchronous = getDataLimit() == 0;
    try {
        do {
            if (taken.size() == taken.capacity()) {
                taken.reserve(taken.empty() ? 4 : taken.size() * 2);
            }
            tovanplugin::IDataBuffer* const buffer = takeBuffer();
            if (buffer == nullptr) {
                break;
            }
            taken.push_back(buffer);
            countRead += buffer->getCount();
        } while (!synchronous && countRead < count);
    } catch (...) {
        wakePump();
        noticeInputSpaceFreed();
        throw;
    }
    if (!taken.empty()) {
        wakePump();
        noticeInputSpaceFreed();
    }
}

void* InputStream::convert(const tovanplugin::IDataBuffer* buffer) {
    void* const datum = converter.convertDataToClient(buffer);
    if (datum == nullptr) {
        throw bravok::BkException(errors::read::couldNotConvert,
                                  errors::read::couldNotConvertMessage);
    }
    return datum;
}

// One buffer out of the pipe, or null. A buffer handed out before the pipe's notification threw
// is released here, since no one else can reach it.
tovanplugin::IDataBuffer* InputStream::takeBuffer() {
    tovanplugin::IDataBuffer* buffer = nullptr;
    try {
        readBuffer(buffer);
    } catch (...) {
        tovandevkit::DataBufferDeleter()(buffer);
        throw;
    }
    return buffer;
}

void InputStream::releaseFrom(std::vector<tovanplugin::IDataBuffer*>& taken, std::size_t first) {
    for (std::size_t index = first; index < taken.size(); ++index) {
        tovandevkit::DataBufferDeleter()(taken[index]);
    }
}

bool InputStream::waitForData(unsigned int count, double timeoutSeconds) {
    const WaitPlan plan = WaitPlan::of(count, getDataLimit());
    const auto noMoreToCome = [this] {
        return hasPump() ? hasPumpFailure() || pumpSawDeviceDone() : isDeviceDone();
    };
    return getWaiters().wait(
        timeoutSeconds,
        [&] {
            return plan.recheckSeconds(hasPump(), [this] { return deviceSource.getPolledInput(); });
        },
        [&] { return getDataAvailable() >= plan.counts || noMoreToCome(); },
        [&] { return !plan.synchronous && getDataAvailable() >= plan.counts; });
}

// A device told of freed space also after a flush that threw: some buffers may have left.
void InputStream::flush() {
    try {
        Stream::flush();
    } catch (...) {
        noticeInputSpaceFreed();
        throw;
    }
    noticeInputSpaceFreed();
}

bool InputStream::isDeviceDone() const { return deviceSource.isDeviceDone(); }

unsigned int InputStream::getCountDimension() const {
    return converter.getCountDimensionToClient();
}

bool InputStream::isSpaceAvailable() const { return getSpaceAvailable() != 0; }

// Waiters are told once the pipe's lock is given back, so that a woken one does not find it held;
// also when the handler's dataReceived threw, since the buffer is queued all the same.
bool InputStream::write(tovanplugin::IDataBuffer* const buffer) {
    bool queued = false;
    try {
        queued = writeBuffer(buffer);
    } catch (...) {
        getWaiters().notifyPipeChange();
        throw;
    }
    if (queued) {
        getWaiters().notifyPipeChange();
        return true;
    }
    buffer->release();
    return false;
}

} // namespace tovancore
