#pragma once

namespace bravok {

// Makes the calling thread's timed waits end close to their deadlines: a wait of 50 us then
// lasts about that long instead of the system's default lateness (on Linux, the thread's timer
// slack, 50 us by default, which the kernel adds so it can group wake-ups). Each system's
// implementation is in a file of its own; where the system offers no such setting per thread,
// it does nothing. Affects the calling thread only.
void usePreciseTimers() noexcept;

// On a thread that uses precise timers, before a timed wait of waitSeconds: lets the thread's
// timed waits end up to waitSeconds / LATENESS_DIVISOR after their deadlines, and never more than
// the system's default lateness (on Linux 50 us, so a wait of 1 ms or more is as late as any
// ordinary thread's). The kernel can then end the waits of many threads that are due at about
// the same time with one timer interrupt, instead of one each. The setting stays until the next
// call, also for what the thread runs meanwhile; a setting at least half as late as this wait
// allows, and no later, is kept as it is, so that waits of about the same length cost no system
// call each. Does nothing where usePreciseTimers() does nothing.
void allowLatenessFor(double waitSeconds) noexcept;

constexpr double LATENESS_DIVISOR = 20.0;

} // namespace bravok
