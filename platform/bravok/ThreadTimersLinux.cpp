#include <bravok/ThreadTimers.hpp>

#include <sys/prctl.h>

namespace bravok {

namespace {
// The kernel takes 0 as "back to the default", so the least slack is 1 ns.
constexpr unsigned long LEAST_TIMER_SLACK_NANOSECONDS = 1;
} // namespace

// A refusal leaves the default slack: waits are then later, never wrong.
void usePreciseTimers() noexcept {
    prctl(PR_SET_TIMERSLACK, LEAST_TIMER_SLACK_NANOSECONDS, 0, 0, 0);
}

} // namespace bravok
