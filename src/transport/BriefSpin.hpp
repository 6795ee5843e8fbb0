#pragma once

#include <chrono>
#include <thread>

namespace tovancore {

// Looks again and again, for a short while, for what another thread is about to bring: the
// stream's next buffer or space, while the thread that brings it is at work. A sleep and its
// wake-up cost both threads more than a few microseconds of looking. Between two looks the
// processor pauses; after each round of looks the processor is offered to any other thread (the
// one awaited may share it, and then runs at once) and the clock is read.
//
// On a busy machine that offer hands the processor to another program for its whole time slice,
// a millisecond or more, and a stream whose two threads spun at every wait would move a buffer or
// two per slice. A thread that got its processor back that late (LATE_SECONDS past the spin's
// end) spins no more for QUIET_SECONDS: its waits sleep until rung, which a busy machine serves
// first.
class BriefSpin {
public:
    // At most this long: some times a pump's cycle over a small buffer, less than a sleep and its
    // wake-up cost the two threads.
    static constexpr double LONGEST_SECONDS = 20e-6;
    // Far more than the awaited thread's turn, less than another program's time slice.
    static constexpr double LATE_SECONDS = 500e-6;
    // A busy machine stays busy for far longer than a spin.
    static constexpr double QUIET_SECONDS = 0.1;

    // Looks until look() is true (true), goOn() is false or end has passed (false): goOn() after
    // every look that fails, the clock after every round of them. The first look comes at once,
    // unless the calling thread is quiet (see above): then none comes (false).
    template <class Look, class GoOn>
    static bool until(std::chrono::steady_clock::time_point end, Look look, GoOn goOn) {
        constexpr int LOOKS_PER_ROUND = 16;
        if (isQuiet()) {
            return false;
        }
        for (;;) {
            for (int looks = 0; looks < LOOKS_PER_ROUND; ++looks) {
                if (look()) {
                    return true;
                }
                if (!goOn()) {
                    return false;
                }
                pause();
            }
            std::this_thread::yield();
            const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
            if (now >= end) {
                if (now >= end + after(LATE_SECONDS)) {
                    quietUntil() = now + after(QUIET_SECONDS);
                }
                return false;
            }
        }
    }

    // The end of a spin of LONGEST_SECONDS that begins at now.
    static std::chrono::steady_clock::time_point
    endAfter(std::chrono::steady_clock::time_point now) {
        return now + after(LONGEST_SECONDS);
    }

private:
    static std::chrono::steady_clock::duration after(double seconds) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
    // The calling thread's: until then its spins end at once. Never set on most threads, whose
    // spins then read no clock for it.
    static std::chrono::steady_clock::time_point& quietUntil() {
        thread_local std::chrono::steady_clock::time_point until{};
        return until;
    }
    static bool isQuiet() {
        const std::chrono::steady_clock::time_point until = quietUntil();
        return until != std::chrono::steady_clock::time_point{} &&
               std::chrono::steady_clock::now() < until;
    }

    static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
};

} // namespace tovancore
