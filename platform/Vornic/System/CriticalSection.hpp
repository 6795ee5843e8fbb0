#pragma once

#if !defined(_WIN32)
#include <Vornic/System/LockAnnotations.hpp>

#include <atomic>
#include <cstdint>

#if defined(__has_builtin)
#if __has_builtin(__builtin_thread_pointer)
#define VORNIC_SYSTEM_HAS_THREAD_POINTER 1
#endif
#endif
#endif

namespace Vornic::System {

// A re-entrant lock: the thread that holds it may take it again, and it is free once every take
// has been given back. Taken and given back through TLockGuard.
//
// Each system has its own implementation, chosen by the build: CriticalSectionWindows.cpp wraps
// the system's CRITICAL_SECTION; CriticalSectionPosix.cpp (with the inline part below) is built
// from standard atomics, std::mutex and std::condition_variable, and follows two published
// designs, so that its argument can be checked against theirs:
// - the three-state lock word (free, held, held with sleepers): a take is one compare-and-swap
//   from free to held; a give-back is one exchange to free, and only one that finds "held with
//   sleepers" pays for a wake-up. A waiter that goes to sleep stores "held with sleepers" by an
//   exchange and owns the lock if the exchange found it free; so the mark may outlive the last
//   sleeper (one needless wake-up), but a sleeper is never left without one.
// - the parking lot: a waiter spins a while with growing pauses, then sleeps in one of a fixed
//   table of buckets (ParkingLot), chosen by the lock's address and shared by many locks, in
//   place of a queue of its own. The mark is stored and the wake-up sent under the bucket's
//   mutex, which closes the gap between a waiter's last look and its sleep; a wake-up wakes the
//   whole bucket, and each sleeper looks at its own lock again.
// Re-entry: the holder's tag and a count of its takes, which only the holder reads or writes.
//
// Under ThreadSanitizer the lock is announced as a re-entrant mutex (LockAnnotations), so that
// a lock-order inversion of two locks is reported as a potential deadlock.
class CriticalSection {
public:
    CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection();

#if defined(_WIN32)
    void enter();
    void leave();
#else
    // Inline: a free lock and a second take by its holder cost a few instructions each. Only a
    // lock held by another thread goes out of line, to wait.
    void enter() {
        LockAnnotations::beforeTake(this);
        const std::uintptr_t self = currentThread();
        // Only this thread can have stored its own tag, so a match means it holds the lock already.
        if (owner.load(std::memory_order_relaxed) == self) {
            ++depth;
        } else {
            unsigned int expected = FREE;
            if (!state.compare_exchange_strong(expected, HELD, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
                waitAndTake();
            }
            owner.store(self, std::memory_order_relaxed);
            depth = 1;
        }
        LockAnnotations::afterTake(this);
    }

    void leave() {
        LockAnnotations::beforeGiveBack(this);
        if (--depth == 0) {
            owner.store(0, std::memory_order_relaxed);
            if (state.exchange(FREE, std::memory_order_release) == HELD_WITH_SLEEPERS) {
                wakeSleepers();
            }
        }
        LockAnnotations::afterGiveBack(this);
    }
#endif

private:
#if defined(_WIN32)
    // Room for the system's CRITICAL_SECTION (a pointer, two LONGs and three pointer-sized
    // fields), so that <windows.h> and its macros stay out of every file that uses a lock. The
    // source file checks the size and alignment against the real type.
    alignas(void*) unsigned char section[4 * sizeof(void*) + 2 * sizeof(long)];
#else
    enum : unsigned int { FREE = 0, HELD = 1, HELD_WITH_SLEEPERS = 2 };

    // A tag that no other running thread has: the thread pointer where the compiler offers it.
    static std::uintptr_t currentThread() {
#if defined(VORNIC_SYSTEM_HAS_THREAD_POINTER)
        return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
#else
        thread_local char tag;
        return reinterpret_cast<std::uintptr_t>(&tag);
#endif
    }

    // Waits until the lock is free and takes it: spins first, then sleeps in the parking lot.
    void waitAndTake();
    bool spinAndTake();
    void wakeSleepers();

    std::atomic<unsigned int> state{FREE};
    std::atomic<std::uintptr_t> owner{0}; // the holder's tag, 0 when free
    unsigned int depth = 0;               // written only by the holder
#endif
};

} // namespace Vornic::System
