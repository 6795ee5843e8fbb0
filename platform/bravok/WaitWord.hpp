#pragma once

#include <atomic>
#include <chrono>

#if !defined(__linux__)
#include <condition_variable>
#include <mutex>
#endif

namespace bravok {

// A word that threads sleep on until another thread rings it: the sleeper reads the word, looks
// at what a ring announces, and sleeps only while the word still holds what it read, so a ring
// after its look is never missed. On Linux a sleep is one futex wait on the word itself (no lock
// to take again on waking, none for the ringer to take); elsewhere a mutex and a condition
// variable. A sleep may also end without a ring: the sleeper looks again. Any thread.
class WaitWord {
public:
    using Clock = std::chrono::steady_clock;

    WaitWord() = default;
    WaitWord(const WaitWord&) = delete;
    WaitWord& operator=(const WaitWord&) = delete;

    // Read before the look that decides whether to sleep (sequentially consistent).
    unsigned int read() const noexcept { return word.load(std::memory_order_seq_cst); }
    // Sleeps while the word holds seen, until deadline (at once when it has passed) or a ring;
    // true when the sleep ended because the deadline had come.
    bool sleepUntil(unsigned int seen, Clock::time_point deadline) noexcept;
    // The same without a deadline.
    void sleep(unsigned int seen) noexcept;
    // Moves the word on and wakes every thread that sleeps on it.
    void ring() noexcept;

private:
    std::atomic<unsigned int> word{0};
#if !defined(__linux__)
    std::mutex mutex;
    std::condition_variable rung;
#endif
};

} // namespace bravok
