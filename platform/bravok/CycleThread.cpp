#include <bravok/CycleThread.hpp>

namespace bravok {

bool CycleThread::running() {
    clearWake();
    if (!cycle()) {
        return true;
    }
    const double seconds = getCycleTime();
    return wait(seconds < MINIMUM_CYCLE_SECONDS ? MINIMUM_CYCLE_SECONDS : seconds);
}

} // namespace bravok
