#pragma once

#include <bravok/WorkThread.hpp>

#include <atomic>
#include <chrono>

namespace bravok {

// A work thread that calls cycle() again and again. After a cycle() that returned false (it
// moved something) the next one runs at once; after one that returned true (it found nothing to
// do) the thread waits until the cycle time last set has passed since that cycle was due, or
// until stop() or, when that wait is wakeable, wake(). A cycle is due when the wait before it
// ran out, so idle cycles keep their pace however long each takes and however late the system
// wakes the thread (a cycle that ends a cycle time or more after it was due waits a whole cycle
// time from its end); a cycle that comes after a wake() or after one that moved something is due
// when it begins.
class CycleThread : public WorkThread {
public:
    // The shortest wait between cycles, 50 us; shorter cycle times (a device's poll interval of
    // 0.0, for example) and a cycle time that is not a number mean this. On Linux a wait between
    // cycles ends within a twentieth of the cycle time after its deadline, and never more than
    // the system's default 50 us after it (allowLatenessFor; the thread's timers keep that slack
    // until its next wait), so that the wake-ups of many threads due at about the same time come
    // together; elsewhere the system's timer may end them later.
    static constexpr double MINIMUM_CYCLE_SECONDS = 50e-6;

    explicit CycleThread(double cycleTime) : cycleTime(cycleTime) {}

    // Seconds to wait after a cycle() that returns true; INFINITE_SECONDS: no further cycle()
    // until the next start(), unless a wakeable wait is woken. Called from within cycle().
    void setCycleTime(double seconds) { cycleTime.store(seconds, std::memory_order_relaxed); }
    double getCycleTime() const { return cycleTime.load(std::memory_order_relaxed); }
    // Whether wake() cuts short the wait after a cycle (true until set otherwise): false when
    // nothing that the waker changes can end what the cycle waits for. A wake() that comes while
    // the cycle runs counts for the wait that the cycle then chooses. Called from within cycle().
    void setWakeable(bool wakeable) { wakeEndsWait.store(wakeable, std::memory_order_relaxed); }

protected:
    bool running() override;
    virtual bool cycle() = 0;

private:
    bool waitAfterIdleCycle(Clock::time_point due);

    std::atomic<double> cycleTime;
    // When the next cycle is due if its wait runs out; the work thread's own.
    Clock::time_point ranOutAt{};
    bool waitRanOut = false;
    std::atomic<bool> wakeEndsWait{true};
};

} // namespace bravok
