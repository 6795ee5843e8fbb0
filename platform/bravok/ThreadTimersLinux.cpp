#include <bravok/ThreadTimers.hpp>

#include <sys/prctl.h>

namespace bravok {

namespace {
// The kernel takes 0 as "back to the default", so the least slack is 1 ns.
constexpr unsigned long LEAST_TIMER_SLACK_NANOSECONDS = 1;
// The kernel's default slack of a thread (unless the system is set otherwise).
constexpr double DEFAULT_TIMER_SLACK_NANOSECONDS = 50000.0;
} // namespace

// A refusal leaves the default slack: waits are then later, never wrong.
void usePreciseTimers() noexcept {
    prctl(PR_SET_TIMERSLACK, LEAST_TIMER_SLACK_NANOSECONDS, 0, 0, 0);
}

// Written so that a wait that is not a number, or too short for a nanosecond of lateness, leaves
// the slack alone; a refused setting leaves the precise one.
LenientTimers::LenientTimers(double waitSeconds) noexcept {
    const double lateness = waitSeconds * 1e9 / LATENESS_DIVISOR;
    if (!(lateness >= 2.0 * static_cast<double>(LEAST_TIMER_SLACK_NANOSECONDS))) {
        return;
    }
    const double slack =
        lateness < DEFAULT_TIMER_SLACK_NANOSECONDS ? lateness : DEFAULT_TIMER_SLACK_NANOSECONDS;
    relaxed = prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack + 0.5), 0, 0, 0) == 0;
}

LenientTimers::~LenientTimers() {
    if (relaxed) {
        usePreciseTimers();
    }
}

} // namespace bravok
