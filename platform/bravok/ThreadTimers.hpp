#pragma once

namespace bravok {

// Makes the calling thread's timed waits end close to their deadlines: a wait of 50 us then
// lasts about that long instead of the system's default lateness (on Linux, the thread's timer
// slack, 50 us by default, which the kernel adds so it can group wake-ups). Each system's
// implementation is in a file of its own; where the system offers no such setting per thread,
// it does nothing. Affects the calling thread only.
void usePreciseTimers() noexcept;

} // namespace bravok
