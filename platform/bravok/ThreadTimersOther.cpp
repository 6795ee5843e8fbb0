#include <bravok/ThreadTimers.hpp>

namespace bravok {

// No per-thread setting here: a timed wait ends when the system's timer next fires after its
// deadline, which on Windows is its timer resolution (up to about 15.6 ms unless a process has
// asked for a finer one).
void usePreciseTimers() noexcept {}

void allowLatenessFor(double) noexcept {}

} // namespace bravok
