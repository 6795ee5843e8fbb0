#include <bravok/CycleThread.hpp>

#include <bravok/ThreadTimers.hpp>

namespace bravok {

bool CycleThread::running() {
    const Clock::time_point started = Clock::now();
    const Clock::time_point due = waitRanOut ? ranOutAt : started;
    waitRanOut = false;
    clearWake();
    if (!cycle()) {
        return true;
    }
    return waitAfterIdleCycle(due);
}

bool CycleThread::waitAfterIdleCycle(Clock::time_point due) {
    const double time = getCycleTime();
    // Written so that a cycle time that is not a number also means the minimum.
    const double seconds = time >= MINIMUM_CYCLE_SECONDS ? time : MINIMUM_CYCLE_SECONDS;
    const bool wakeable = wakeEndsWait.load(std::memory_order_relaxed);
    if (seconds >= LONGEST_TIMED_WAIT_SECONDS) {
        return waitEndlessly(wakeable) != WaitEnd::STOPPED;
    }
    const auto cycleTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point deadline = due + cycleTime;
    // A cycle that ended a cycle time or more after it was due sets the pace anew: the cycles
    // missed are not made up, and an idle cycle is never followed by another at once.
    const Clock::time_point now = Clock::now();
    if (deadline <= now) {
        deadline = now + cycleTime;
    }
    allowLatenessFor(seconds);
    const WaitEnd end = waitUntil(deadline, wakeable);
    if (end == WaitEnd::DEADLINE) {
        ranOutAt = deadline;
        waitRanOut = true;
    }
    return end != WaitEnd::STOPPED;
}

} // namespace bravok
