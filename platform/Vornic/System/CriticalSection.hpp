#pragma once

#if !defined(_WIN32)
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
        const std::uintptr_t self = currentThread();
        // Only this thread can have stored its own tag, so a match means it holds the lock already.
        if (owner.load(std::memory_order_relaxed) == self) {
            ++depth;
            return;
        }
        unsigned int expected = FREE;
        if (!state.compare_exchange_strong(expected, HELD, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
            waitAndTake();
        }
        owner.store(self, std::memory_order_relaxed);
        depth = 1;
    }

    void leave() {
        if (--depth != 0) {
            return;
        }
        owner.store(0, std::memory_order_relaxed);
        if (state.exchange(FREE, std::memory_order_release) == HELD_WITH_SLEEPERS) {
            wakeSleepers();
        }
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

    // Waits until the lock is free and takes it: spins first, then sleeps.
    void waitAndTake();
    void wakeSleepers();

    std::atomic<unsigned int> state{FREE};
    std::atomic<std::uintptr_t> owner{0}; // the holder's tag, 0 when free
    unsigned int depth = 0;               // written only by the holder
#endif
};

} // namespace Vornic::System
