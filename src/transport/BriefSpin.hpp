#pragma once

#include <chrono>
#include <thread>

namespace tovancore {

// Looks again and again, for a short while, for what another thread is about to bring: the
// stream's next buffer or space, while the thread that brings it is at work. A sleep and its
// wake-up cost both threads more than a few microseconds of looking. Between two looks the
// processor pauses; after each round of looks the clock is read and the processor is offered to
// any other thread (the one awaited may share it).
class BriefSpin {
public:
    // At most this long: some times a pump's cycle over a small buffer, less than a sleep and its
    // wake-up cost the two threads.
    static constexpr double LONGEST_SECONDS = 20e-6;

    // Looks until look() is true (true), goOn() is false or end has passed (false): goOn() after
    // every look that fails, the clock after every round of them. The first look comes at once.
    template <class Look, class GoOn>
    static bool until(std::chrono::steady_clock::time_point end, Look look, GoOn goOn) {
        constexpr int LOOKS_PER_ROUND = 16;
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
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::yield();
        }
    }

    // The end of a spin of LONGEST_SECONDS that begins at now.
    static std::chrono::steady_clock::time_point
    endAfter(std::chrono::steady_clock::time_point now) {
        return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(LONGEST_SECONDS));
    }

private:
    static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
};

} // namespace tovancore
