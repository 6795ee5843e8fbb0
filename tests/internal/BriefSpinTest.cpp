#include "transport/BriefSpin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using tovancore::BriefSpin;

// How long a look holds the spinning thread, as a busy machine that gave its processor to another
// program's time slice would.
const std::chrono::milliseconds HELD_OFF{5};

} // namespace

// A thread that got its processor back long after its spin's end (a loaded machine) spins no more
// for a while: its next spin makes no look, so that its waits sleep and are rung instead of
// giving the processor away at every spin. Another thread still spins.
TEST(BriefSpinTest, AThreadHeldOffItsProcessorThroughASpinSpinsNoMoreForAWhile) {
    int looksAfter = -1;
    bool lateSpin = true;
    std::thread held([&] {
        bool first = true;
        lateSpin = BriefSpin::until(
            BriefSpin::endAfter(Clock::now()),
            [&] {
                if (first) {
                    first = false;
                    std::this_thread::sleep_for(HELD_OFF);
                }
                return false;
            },
            [] { return true; });
        looksAfter = 0;
        EXPECT_FALSE(BriefSpin::until(
            BriefSpin::endAfter(Clock::now()),
            [&] {
                ++looksAfter;
                return true;
            },
            [] { return true; }));
    });
    held.join();
    EXPECT_FALSE(lateSpin);
    EXPECT_EQ(looksAfter, 0);

    int looksElsewhere = 0;
    std::thread([&] {
        EXPECT_TRUE(BriefSpin::until(
            BriefSpin::endAfter(Clock::now()), [&] { return ++looksElsewhere == 3; },
            [] { return true; }));
    }).join();
    EXPECT_EQ(looksElsewhere, 3);
}
