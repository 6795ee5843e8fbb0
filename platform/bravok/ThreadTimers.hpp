#pragma once

namespace bravok {

// Makes the calling thread's timed waits end close to their deadlines: a wait of 50 us then
// lasts about that long instead of the system's default lateness (on Linux, the thread's timer
// slack, 50 us by default, which the kernel adds so it can group wake-ups). Each system's
// implementation is in a file of its own; where the system offers no such setting per thread,
// it does nothing. Affects the calling thread only.
void usePreciseTimers() noexcept;

// For as long as it lives, on a thread that uses precise timers: lets the thread's timed waits
// end up to waitSeconds / LATENESS_DIVISOR after their deadlines, and never more than the
// system's default lateness (on Linux 50 us, so a wait of 1 ms or more is as late as any
// ordinary thread's). The kernel can then end the waits of many threads that are due at about
// the same time with one timer interrupt, instead of one each. The precise timers come back when
// it goes, so that whatever the thread runs outside the wait keeps them. Does nothing where
// usePreciseTimers() does nothing.
class LenientTimers {
public:
    static constexpr double LATENESS_DIVISOR = 20.0;

    explicit LenientTimers(double waitSeconds) noexcept;
    ~LenientTimers();
    LenientTimers(const LenientTimers&) = delete;
    LenientTimers& operator=(const LenientTimers&) = delete;

private:
    // Whether the constructor changed the slack; unused where the system has no such setting.
    [[maybe_unused]] bool relaxed = false;
};

} // namespace bravok
