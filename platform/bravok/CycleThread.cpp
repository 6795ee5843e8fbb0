#include <bravok/CycleThread.hpp>

namespace bravok {

bool CycleThread::running() {
    clearWake();
    if (!cycle()) {
        return true;
    }
    const double time = getCycleTime();
    // Written so that a cycle time that is not a number also means the minimum.
    const double seconds = time >= MINIMUM_CYCLE_SECONDS ? time : MINIMUM_CYCLE_SECONDS;
    return wakeEndsWait.load(std::memory_order_relaxed) ? wait(seconds) : waitForStop(seconds);
}

} // namespace bravok
