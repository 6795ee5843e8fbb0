#include <tovancore/InputStream.hpp>

#include <tovancore/Converter.hpp>

#include "transport/DataPipe.hpp"
#include "transport/InputPipe.hpp"
#include "transport/InputPump.hpp"
#include "transport/NullInputPipe.hpp"
#include "transport/PipeWaiters.hpp"
#include "transport/WaitPlan.hpp"

#include <bravok/BkException.hpp>
#include <tovancore/errors.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace tovancore {

// Room for LOCAL_ROOM buffers lives on the reader's stack, so that a read of a few buffers
// touches nothing else. A read that takes more moves them into its thread's kept storage, which
// keeps its size for that thread's next read, so that a read allocates nothing once its thread
// has read as many before. A read within a read on the same thread (from a client handler) finds
// no storage kept and grows its own. Room is made only between two takes from the pipe, never
// while the device side waits for the pipe's lock.
class InputStream::TakenBuffers {
public:
    TakenBuffers() = default;
    TakenBuffers(const TakenBuffers&) = delete;
    TakenBuffers& operator=(const TakenBuffers&) = delete;
    ~TakenBuffers() {
        if (threadStorage != nullptr) {
            storage.swap(*threadStorage);
        }
    }

    tovanplugin::IDataBuffer* operator[](std::size_t index) const { return slots[index]; }
    bool empty() const { return size == 0; }
    // The room is used up: grow() before the next take.
    bool full() const { return size == room; }

    // Whole buffers until countRead reaches count or the pipe yields none: as many as there is
    // room for under one take of the pipe's lock, and while that fills the room, more room and
    // another take.
    void takeFrom(DataPipe& pipe, unsigned int count, unsigned int& countRead) {
        pipe.readInto(count, slots, room, size, countRead);
        if (countRead < count && full()) {
            takeMoreFrom(pipe, count, countRead);
        }
    }
    void add(tovanplugin::IDataBuffer* buffer) { slots[size++] = buffer; }

    // Releases those from first on, each once; no exception passes.
    void releaseFrom(std::size_t first) noexcept {
        for (std::size_t index = first; index < size; ++index) {
            tovandevkit::DataBufferDeleter()(slots[index]);
        }
    }

    std::size_t length() const { return size; }

private:
    static constexpr std::size_t LOCAL_ROOM = 16;
    using Storage = std::vector<tovanplugin::IDataBuffer*>;

    static Storage& kept() {
        thread_local Storage threadKept;
        return threadKept;
    }

    // Out of line: a read of more than LOCAL_ROOM buffers is the rarer one.
    void takeMoreFrom(DataPipe& pipe, unsigned int count, unsigned int& countRead) {
        while (countRead < count && full()) {
            grow();
            pipe.readInto(count, slots, room, size, countRead);
        }
    }

    // Doubles the room; may throw std::bad_alloc, and then changes nothing.
    void grow() {
        if (threadStorage == nullptr) {
            Storage& threadKept = kept();
            storage.swap(threadKept);
            threadStorage = &threadKept;
        }
        const bool onStack = slots == local;
        if (storage.size() < room * 2) {
            storage.resize(room * 2); // keeps what storage holds
        }
        if (onStack) {
            std::copy(local, local + size, storage.data());
        }
        slots = storage.data();
        room = storage.size();
    }

    tovanplugin::IDataBuffer* local[LOCAL_ROOM];
    tovanplugin::IDataBuffer** slots = local;
    std::size_t room = LOCAL_ROOM;
    std::size_t size = 0;
    Storage storage;                  // this read's, from the thread once it needs more room
    Storage* threadStorage = nullptr; // where storage goes back to
};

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

// Whole buffers until at least count counts are taken or the pipe yields none; one at most when
// synchronous. Room for each is made before it leaves the pipe, so none is ever dropped. A pump
// waiting for space is woken whenever a buffer may have left the pipe, also when a step throws.
// Inline: the one caller is read(), whose every call runs it.
inline void InputStream::takeBuffers(unsigned int count, TakenBuffers& taken,
                                     unsigned int& countRead) {
    DataPipe& pipe = getPipe();
    try {
        if (pipe.getDataLimit() != 0) {
            taken.takeFrom(pipe, count, countRead);
        } else if (tovanplugin::IDataBuffer* const buffer = takeBuffer()) {
            taken.add(buffer);
            countRead += buffer->getCount();
        }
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

void InputStream::read(unsigned int count, std::vector<void*>& data, unsigned int& countRead) {
    rethrowPumpFailure();
    data.clear();
    countRead = 0;
    if (count == 0) {
        return;
    }
    // Every buffer taken belongs to this call until it is converted; whatever ends the call
    // early, the ones from firstOwned on are released here exactly once.
    TakenBuffers taken;
    std::size_t firstOwned = 0;
    try {
        takeBuffers(count, taken, countRead);
        if (data.capacity() < taken.length()) {
            data.reserve(taken.length()); // a client that reads alike again allocates nothing
        }
        for (std::size_t index = 0; index < taken.length(); ++index) {
            firstOwned = index + 1; // from here on `held` ends the buffer, also when it throws
            const std::unique_ptr<tovanplugin::IDataBuffer, tovandevkit::DataBufferDeleter> held(
                taken[index]);
            data.push_back(convert(held.get()));
        }
    } catch (...) {
        taken.releaseFrom(firstOwned);
        throw;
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
        getPipe().read(buffer);
    } catch (...) {
        tovandevkit::DataBufferDeleter()(buffer);
        throw;
    }
    return buffer;
}

bool InputStream::waitForData(unsigned int count, double timeoutSeconds) {
    const WaitPlan plan = WaitPlan::of(count, getDataLimit());
    const auto noMoreToCome = [this] { return hasPump() ? pumpMovesNoMore() : isDeviceDone(); };
    return getWaiters().wait(
        timeoutSeconds,
        [&] {
            return plan.recheckSeconds(hasPump(), [this] { return deviceSource.getPolledInput(); });
        },
        [&] {
            return plan.seesData(getPipe().peekDataCount()) || getDataAvailable() >= plan.counts ||
                   noMoreToCome();
        },
        [&] { return !plan.synchronous && getDataAvailable() >= plan.counts; },
        [&] { return plan.seesData(getPipe().peekDataCount()); });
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

// After term the device is gone: nothing more comes.
bool InputStream::isDeviceDone() const {
    return isDeviceForgotten() || deviceSource.isDeviceDone();
}

unsigned int InputStream::getCountDimension() const {
    return converter.getCountDimensionToClient();
}

// Asked by the device side and the input pump before each buffer, so without the lock: a write
// looks again under it.
bool InputStream::isSpaceAvailable() const { return getPipe().looksSpaceAvailable(); }

// Waiters are told once the pipe's lock is given back, so that a woken one does not find it held;
// also when the handler's dataReceived threw, since the buffer is queued all the same.
bool InputStream::write(tovanplugin::IDataBuffer* const buffer) {
    bool queued = false;
    try {
        queued = getPipe().write(buffer);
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
