#pragma once

#include <bravok/WorkThread.hpp>

#include <atomic>

namespace bravok {

// A work thread that calls cycle() again and again. After a cycle() that returned false (it
// moved something) the next one runs at once; after one that returned true (it found nothing to
// do) the thread waits the cycle time last set, or until stop() or, when that wait is wakeable,
// wake().
class CycleThread : public WorkThread {
public:
    // The shortest wait between cycles; shorter cycle times (the pumps pass 0.0) and a cycle
    // time that is not a number mean this.
    static constexpr double MINIMUM_CYCLE_SECONDS = 0.001;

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
    std::atomic<double> cycleTime;
    std::atomic<bool> wakeEndsWait{true};
};

} // namespace bravok
