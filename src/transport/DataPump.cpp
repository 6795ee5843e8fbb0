#include "transport/DataPump.hpp"

#include "transport/BriefSpin.hpp"
#include "transport/KeptFailure.hpp"

#include <chrono>

namespace tovancore {

namespace {
constexpr int WAITING_FOR_DATA = 0;
constexpr int WAITING_FOR_SPACE = 1;
} // namespace

DataPump::DataPump(IDataSource* source, IDataSink* sink, WakingSide wakingSide,
                   PipeWaiters* waiters)
    : bravok::CycleThread(bravok::CycleThread::MINIMUM_CYCLE_SECONDS), source(source), sink(sink),
      wakingSide(wakingSide), waiters(waiters), phase(WAITING_FOR_DATA) {}

DataPump::~DataPump() { bravok::CycleThread::stop(); }

// A client waiting on the stream learns of the failure before the next read or write throws it.
void DataPump::failureKept() noexcept {
    noteMoving(false);
    if (waiters != nullptr) {
        waiters->notifyChange();
    }
}

// Made on this thread while the device's module is still loaded: the client may keep what it is
// thrown past the module's unloading.
std::exception_ptr DataPump::failureToKeep(std::exception_ptr thrown) noexcept {
    std::exception_ptr kept = KeptFailure::of(std::move(thrown));
    KeptFailure::unwatchThisThread();
    return kept;
}

void DataPump::stopping() { KeptFailure::unwatchThisThread(); }

// Stored before the notification, so a waiter woken by it finds the device done.
void DataPump::noteDeviceDone() noexcept {
    deviceDoneSeen.store(true, std::memory_order_release);
    if (waiters != nullptr) {
        waiters->notifyChange();
    }
}

void DataPump::start() { bravok::CycleThread::start(); }

// A later run asks the device afresh.
void DataPump::stop() {
    bravok::CycleThread::stop();
    noteMoving(false);
    deviceDoneSeen.store(false, std::memory_order_release);
}

// On the pump's thread, before the run's first cycle: a start() that finds the thread still
// running must not touch the phase that its cycles use.
void DataPump::starting() {
    phase = WAITING_FOR_DATA;
    spinSpent = false;
    wakeAsked.exchange(false, std::memory_order_seq_cst); // one of the last run may be left set
    KeptFailure::watchThisThread(failureNotes);
}

bool DataPump::cycle() {
    wakeAsked.exchange(false, std::memory_order_seq_cst);
    if (phase == WAITING_FOR_DATA && !waitForData()) {
        return true;
    }
    if (!waitForSpace()) {
        return true;
    }
    if (!moveOneBuffer()) {
        return true;
    }
    spinSpent = false;
    noteMoving(true);
    wait(0.0);
    return false;
}

// The stream's waiters spin a while before they sleep while the pump moves buffers (see
// PipeWaiters::wait): a cycle that moved one is followed by the next at once, and a wait on the
// stream's side ends at the stream's next change, which the waiter's own side makes.
void DataPump::noteMoving(bool moving) noexcept {
    if (waiters != nullptr) {
        waiters->notePumpMoving(moving);
    }
}

// True when data was seen; otherwise sets the wait for the source.
bool DataPump::waitForData() {
    if (source->isDataAvailable() ||
        (spinsOnStreamSide && wakingSide == WakingSide::SOURCE &&
         spinForStream([this] { return source->isDataAvailable(); }))) {
        phase = WAITING_FOR_SPACE;
        return true;
    }
    awaitSource(source->isDone() ? INFINITE_SECONDS : source->getCycleTime());
    return false;
}

// True when space was found; otherwise sets the wait for the sink.
bool DataPump::waitForSpace() {
    if (sink->isSpaceAvailable() || (spinsOnStreamSide && wakingSide == WakingSide::SINK &&
                                     spinForStream([this] { return sink->isSpaceAvailable(); }))) {
        phase = WAITING_FOR_DATA;
        return true;
    }
    awaitSink(sink->isDone() ? INFINITE_SECONDS : sink->getCycleTime());
    return false;
}

// The stream's side is the client's: while the client is at work it reads or writes again in a
// few microseconds, and a pump that slept meanwhile would cost the client a wake-up call and
// itself a wake-up. The stream's answers come without its lock. A stop() ends the spin at once.
// Once per wait for the client between two buffers moved: a client that lets its stream lie (an
// idle channel) costs no spin at each timed wake of the pump.
template <class Look>
bool DataPump::spinForStream(Look look) {
    if (spinSpent) {
        return false;
    }
    if (BriefSpin::until(BriefSpin::endAfter(std::chrono::steady_clock::now()), look,
                         [this] { return !isStopRequested(); })) {
        return true;
    }
    spinSpent = true;
    return false;
}

// True when the sink kept the buffer. A source that yields no buffer after it reported data, or a
// sink that refuses the buffer after it reported space, is waited for at its own cycle time:
// asked again at once, it could answer the same way for ever.
bool DataPump::moveOneBuffer() {
    tovanplugin::IDataBuffer* const buffer = source->read();
    if (buffer == nullptr) {
        awaitSource(source->getCycleTime());
        return false;
    }
    if (!sink->write(buffer)) { // the sink has taken the buffer whatever it answers
        awaitSink(sink->getCycleTime());
        return false;
    }
    return true;
}

void DataPump::awaitSource(double seconds) { awaitSide(seconds, wakingSide == WakingSide::SOURCE); }

void DataPump::awaitSink(double seconds) { awaitSide(seconds, wakingSide == WakingSide::SINK); }

void DataPump::awaitSide(double seconds, bool streamSide) {
    setCycleTime(seconds);
    setWakeable(streamSide);
    noteMoving(streamSide);
}

} // namespace tovancore
