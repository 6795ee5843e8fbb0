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

void WorkThread::wake() {
    if (!active.load(std::memory_order_acquire)) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mutex);
        wakePending.store(true, std::memory_order_relaxed);
    }
    wakeUp.notify_one();
}

std::exception_ptr WorkThread::takeFailure() {
    std::lock_guard<std::mutex> guard(mutex);
    return std::exchange(failure, nullptr);
}

bool WorkThread::hasFailure() {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<bool>(failure);
}

void WorkThread::keepFailure(std::exception_ptr thrown) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!failure) {
        failure = std::move(thrown);
    }
}

void WorkThread::requestStop() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopRequested.store(true, std::memory_order_release);
    }
    wakeUp.notify_all();
}

namespace {
// Longer waits (over 31 years) are as good as endless, and the clock's count of nanoseconds
// could not hold them: converted, they would end at once.
constexpr double LONGEST_TIMED_WAIT_SECONDS = 1e9;
} // namespace

bool WorkThread::wait(double seconds) { return waitFor(seconds, true); }

bool WorkThread::waitForStop(double seconds) { return waitFor(seconds, false); }

bool WorkThread::waitFor(double seconds, bool woken) {
    if (!(seconds > 0.0)) {
        return !isStopRequested();
    }
    const auto interrupted = [this, woken] {
        return isStopRequested() || (woken && wakePending.load(std::memory_order_relaxed));
    };
    std::unique_lock<std::mutex> guard(mutex);
    if (seconds >= LONGEST_TIMED_WAIT_SECONDS) {
        wakeUp.wait(guard, interrupted);
    } else {
        wakeUp.wait_for(guard, std::chrono::duration<double>(seconds), interrupted);
    }
    if (woken) {
        wakePending.store(false, std::memory_order_relaxed);
    }
    return !isStopRequested();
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
        keepFailure(std::move(thrown));
        failureKept();
    }
    active.store(false, std::memory_order_release);
    return completed;
}

} // namespace bravok
