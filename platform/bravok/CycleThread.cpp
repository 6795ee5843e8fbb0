#include <bravok/CycleThread.hpp>

namespace bravok {

bool CycleThread::running() {
    clearWake();
    if (!cycle()) {
        return true;
    }
    const double seconds = getCycleTime();
    // Written so that a cycle time that is not a number also means the minimum.
    return wait(seconds >= MINIMUM_CYCLE_SECONDS ? seconds : MINIMUM_CYCLE_SECONDS);
}

} // namespace bravok
