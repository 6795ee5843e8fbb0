#include <bravok/ThreadTimers.hpp>

#include <sys/prctl.h>

namespace bravok {

namespace {
// The kernel takes 0 as "back to the default", so the least slack is 1 ns.
constexpr unsigned long LEAST_TIMER_SLACK_NANOSECONDS = 1;
// The kernel's default slack of a thread (unless the system is set otherwise).
constexpr double DEFAULT_TIMER_SLACK_NANOSECONDS = 50000.0;

// The calling thread's slack as this file last set it; 0 while not known.
thread_local unsigned long timerSlack = 0;

void setTimerSlack(unsigned long nanoseconds) noexcept {
    // A refusal leaves the slack as it was: waits are then later or more precise, never wrong.
    if (prctl(PR_SET_TIMERSLACK, nanoseconds, 0, 0, 0) == 0) {
        timerSlack = nanoseconds;
    }
}
} // namespace

void usePreciseTimers() noexcept { setTimerSlack(LEAST_TIMER_SLACK_NANOSECONDS); }

// Written so that a wait that is not a number counts as the shortest.
void allowLatenessFor(double waitSeconds) noexcept {
    const double lateness = waitSeconds * 1e9 / LATENESS_DIVISOR;
    const double slack = lateness < DEFAULT_TIMER_SLACK_NANOSECONDS ? lateness
                         : lateness >= DEFAULT_TIMER_SLACK_NANOSECONDS
                             ? DEFAULT_TIMER_SLACK_NANOSECONDS
                             : 0.0;
    const unsigned long wanted =
        slack >= 1.0 ? static_cast<unsigned long>(slack + 0.5) : LEAST_TIMER_SLACK_NANOSECONDS;
    if (timerSlack != 0 && timerSlack <= wanted && 2 * timerSlack >= wanted) {
        return;
    }
    setTimerSlack(wanted);
}

} // namespace bravok
