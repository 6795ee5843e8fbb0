/*
 * Turns a relative wait into the absolute deadline that sem_timedwait takes, then drains the
 * semaphore.
 */
#include "WakeSignal.hpp"

#include <cerrno>
#include <ctime>

namespace tovansamples {

void WakeSignal::wait(double seconds) {
    timespec until{};
    // sem_timedwait measures its deadline on CLOCK_REALTIME, so the start must come from the same
    // clock.
    clock_gettime(CLOCK_REALTIME, &until);
    const long long nanoseconds = static_cast<long long>(seconds * 1.0e9) + until.tv_nsec;
    // Carries whole seconds over, as tv_nsec must stay below 1000000000: 0.25 s added to 900000000
    // ns gives one second and 150000000 ns.
    until.tv_sec += static_cast<time_t>(nanoseconds / 1000000000LL);
    until.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    // A signal handler can interrupt the wait; the deadline is absolute, so trying again does not
    // lengthen it.
    while (sem_timedwait(&semaphore, &until) != 0 && errno == EINTR) {
    }
    while (sem_trywait(&semaphore) == 0) {
    }
}

} // namespace tovansamples
