#pragma once

#include <semaphore.h>

namespace tovansamples {

// Wakes the device's thread from PortAudio's callback and from stream notices: a POSIX
// semaphore, whose post takes no lock and allocates nothing, so the callback may post it.
class WakeSignal {
public:
    WakeSignal() { sem_init(&semaphore, 0, 0); }
    ~WakeSignal() { sem_destroy(&semaphore); }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void post() { sem_post(&semaphore); }
    // Waits until posted or for about seconds, whichever comes first; takes every post made
    // meanwhile, so that one wait answers them all.
    void wait(double seconds);

private:
    sem_t semaphore;
};

} // namespace tovansamples
