#include <bravok/WorkThread.hpp>

#include <chrono>
#include <utility>

namespace bravok {

WorkThread::~WorkThread() { stop(); }

void WorkThread::start() {
    std::lock_guard<std::mutex> control(controlMutex);
    if (active.load(std::memory_order_acquire) && !isStopRequested()) {
        return;
    }
    join();
    stopRequested.store(false, std::memory_order_release);
    wakePending.store(false, std::memory_order_relaxed);
    failedRun.store(false, std::memory_order_release);
    // Marked before the launch, so that the new thread never finds itself inactive; taken back
    // when no thread could be created, so that the next start() tries again.
    active.store(true, std::memory_order_release);
    try {
        launch();
    } catch (...) {
        active.store(false, std::memory_order_release);
        throw;
    }
}

void WorkThread::stop() {
    if (isOwnThread()) {
        requestStop();
        return;
    }
    // Asked under the control lock: a start() on another thread between the request and the join
    // would clear the request and leave this stop() joining a run that never ends.
    std::lock_guard<std::mutex> control(controlMutex);
    requestStop();
    join();
}

// The pending wake is stored before the waker looks for a wakeable sleeper, and a wakeable wait
// marks itself before it looks for a pending wake (both sequentially consistent): either the
// waker sees the sleeper and rings it, or the wait sees the wake and never sleeps. A thread in a
// wait that a wake() does not end is left asleep.
void WorkThread::wake() {
    if (!active.load(std::memory_order_acquire)) {
        return;
    }
    wakePending.store(true, std::memory_order_seq_cst);
    if (sleepingWakeably.load(std::memory_order_seq_cst)) {
        wakeWord.ring();
    }
}

// Asked on every read and every wait of a stream: while no exception is kept, the answer is a
// look at the flag, without the mutex, whose line the work thread shares.
std::exception_ptr WorkThread::takeFailure() {
    if (!hasFailure()) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(mutex);
    failed.store(false, std::memory_order_relaxed);
    return std::exchange(failure, nullptr);
}

// Set under the mutex once the exception is kept, and before failureKept() tells anyone.
bool WorkThread::hasFailure() { return failed.load(std::memory_order_acquire); }

void WorkThread::keepFailure(std::exception_ptr thrown) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!failure) {
        failure = std::move(thrown);
        failed.store(true, std::memory_order_release);
    }
}

void WorkThread::stopThen(std::function<void()> last) {
    lastAct = std::move(last);
    requestStop();
}

void WorkThread::requestStop() {
    stopRequested.store(true, std::memory_order_seq_cst);
    wakeWord.ring();
}

bool WorkThread::wait(double seconds) { return waitFor(seconds, true); }

bool WorkThread::waitForStop(double seconds) { return waitFor(seconds, false); }

bool WorkThread::waitFor(double seconds, bool wakeable) {
    if (!(seconds > 0.0)) {
        return !isStopRequested();
    }
    const WaitEnd end = seconds >= LONGEST_TIMED_WAIT_SECONDS
                            ? waitEndlessly(wakeable)
                            : waitUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(seconds)),
                                        wakeable);
    return end != WaitEnd::STOPPED;
}

WorkThread::WaitEnd WorkThread::waitUntil(Clock::time_point deadline, bool wakeable) {
    return waitOn(wakeable, [this, deadline](unsigned int seen) {
        return wakeWord.sleepUntil(seen, deadline);
    });
}

WorkThread::WaitEnd WorkThread::waitEndlessly(bool wakeable) {
    return waitOn(wakeable, [this](unsigned int seen) {
        wakeWord.sleep(seen);
        return false;
    });
}

// sleep(seen) sleeps on the wait word while it holds seen and answers whether the wait's time
// has come; the word is read before each look, so a stop() or wake() after the look ends the
// sleep. A stop() or wake() that comes with the deadline still counts.
template <typename Sleep>
WorkThread::WaitEnd WorkThread::waitOn(bool wakeable, Sleep sleep) {
    sleepingWakeably.store(wakeable, std::memory_order_seq_cst);
    WaitEnd end = WaitEnd::DEADLINE;
    bool timeUp = false;
    for (;;) {
        const unsigned int seen = wakeWord.read();
        if (isStopRequested()) {
            end = WaitEnd::STOPPED;
            break;
        }
        if (wakeable && wakePending.exchange(false, std::memory_order_seq_cst)) {
            end = WaitEnd::WOKEN;
            break;
        }
        if (timeUp) {
            break;
        }
        timeUp = sleep(seen);
    }
    sleepingWakeably.store(false, std::memory_order_relaxed);
    return end;
}

bool WorkThread::run() {
    std::exception_ptr thrown;
    try {
        starting();
        while (!isStopRequested() && running()) {
        }
        stopping();
    } catch (...) {
        thrown = std::current_exception(); // the run ends; the next start() begins a new one
    }
    // Handed over only once this thread has left the handler and holds no other reference: the
    // thread that takes the exception then ends the exception object, after its own use of it.
    const bool completed = !thrown;
    if (thrown) {
        keepFailure(failureToKeep(std::move(thrown)));
        failedRun.store(true, std::memory_order_release);
        failureKept();
    }
    // Taken before the run is marked ended: from then on a start() on another thread may begin.
    const std::function<void()> last = std::exchange(lastAct, nullptr);
    active.store(false, std::memory_order_release);
    if (last) {
        last(); // may end this object: nothing of it is touched after
    }
    return completed;
}

} // namespace bravok
