#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovancore {

// Where the client's threads wait for a change of one stream: its pipe, its pump or its device.
// Whatever changes the stream tells the waiters after the change: the stream once the pipe's
// lock is given back (a woken waiter would otherwise find it still held), the pump on its
// thread. A waiter never holds the mutex below while it looks at the stream (its look takes the
// pipe's lock), and the two locks are never held together, so they cannot deadlock. A waiter
// reads the generation before it looks; a change after its look has moved the generation on by
// the time it would sleep, so no wake-up is lost.
//
// open() lets waits wait; close() ends every wait (false) and returns once none is inside wait():
// from then on a wait looks only at what its closedLook() sees (the queue), never at the device,
// which the channel may then close or term. A wait that begins while close() waits for the others
// to leave is held at its door until close() returns, so that threads that wait again and again
// cannot keep close() waiting for ever. The destructor's owner calls close() first.
class PipeWaiters {
public:
    PipeWaiters() = default;
    PipeWaiters(const PipeWaiters&) = delete;
    PipeWaiters& operator=(const PipeWaiters&) = delete;

    // The hot path, after every change of the pipe: one atomic load when nobody waits. Sound
    // only for a change made under the pipe's lock, which every waiter takes while it looks: a
    // waiter counted in after the change sees it in its look.
    void notifyPipeChange() noexcept {
        if (inside.load(std::memory_order_seq_cst) != 0) {
            notifyChange();
        }
    }
    // Any other change (the device done, the pump failed): always takes the mutex.
    void notifyChange() noexcept;

    // The client's thread, from Stream::open and Stream::close.
    void open();
    void close();

    // Waits until look() is true (true), timeoutSeconds have passed on the monotonic clock, or
    // close() is called (false). A negative timeout waits without end; 0 (or not a number) looks
    // once. A stream that is not open is looked at once with closedLook() instead. What
    // recheckSeconds() returns, asked once the stream is found open, bounds each sleep, for what
    // changes without a notification (infinite: nothing). The looks run without the mutex held;
    // an exception from them leaves the wait.
    template <class Look, class ClosedLook, class Recheck>
    bool wait(double timeoutSeconds, Recheck recheckSeconds, Look look, ClosedLook closedLook);

private:
    using Clock = std::chrono::steady_clock;

    // Counts a waiter in and out; the last one out tells close() that none is left.
    class Visit {
    public:
        explicit Visit(PipeWaiters& waiters);
        ~Visit();
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

    private:
        PipeWaiters& waiters;
    };

    static Clock::time_point deadlineAfter(double seconds, Clock::time_point now);

    std::mutex mutex;
    std::condition_variable changed; // a change, or close()
    std::condition_variable left;    // a waiter has left while close() waits
    std::condition_variable closed;  // close() has returned
    std::atomic<unsigned int> inside{0};
    unsigned long long generation = 0; // guarded by mutex
    unsigned long long closings = 0;   // guarded by mutex
    bool opened = false;               // guarded by mutex
    bool closing = false;              // guarded by mutex: close() waits for the waiters to leave
};

template <class Look, class ClosedLook, class Recheck>
bool PipeWaiters::wait(double timeoutSeconds, Recheck recheckSeconds, Look look,
                       ClosedLook closedLook) {
    const Visit visit(*this);
    std::unique_lock<std::mutex> guard(mutex);
    if (!opened) {
        guard.unlock();
        return closedLook();
    }
    const Clock::time_point deadline = deadlineAfter(timeoutSeconds, Clock::now());
    const unsigned long long closingsSeen = closings;
    guard.unlock();
    const double recheck = recheckSeconds(); // may ask the device: without the mutex
    guard.lock();
    for (;;) {
        const unsigned long long generationSeen = generation;
        guard.unlock();
        const bool ready = look();
        guard.lock();
        if (ready) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (closings != closingsSeen || now >= deadline) {
            return false;
        }
        const auto woken = [&] { return generation != generationSeen || closings != closingsSeen; };
        const Clock::time_point wakeAt = std::min(deadline, deadlineAfter(recheck, now));
        if (wakeAt == Clock::time_point::max()) {
            changed.wait(guard, woken);
        } else {
            changed.wait_until(guard, wakeAt, woken);
        }
    }
}

} // namespace tovancore
