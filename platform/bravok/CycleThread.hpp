#pragma once

#include <bravok/WorkThread.hpp>

#include <atomic>

namespace bravok {

// A work thread that calls cycle() again and again. After a cycle() that returned false (it
// moved something) the next one runs at once; after one that returned true (it found nothing to
// do) the thread waits the cycle time last set, or until wake() or stop().
class CycleThread : public WorkThread {
public:
    // The shortest wait between cycles; shorter cycle times (the pumps pass 0.0) and a cycle
    // time that is not a number mean this.
    static constexpr double MINIMUM_CYCLE_SECONDS = 0.001;

    explicit CycleThread(double cycleTime) : cycleTime(cycleTime) {}

    // Seconds to wait after a cycle() that returns true; INFINITE_SECONDS: no further cycle()
    // until the next start(), unless wake() is called. Called from within cycle().
    void setCycleTime(double seconds) { cycleTime.store(seconds, std::memory_order_relaxed); }
    double getCycleTime() const { return cycleTime.load(std::memory_order_relaxed); }

protected:
    bool running() override;
    virtual bool cycle() = 0;

private:
    std::atomic<double> cycleTime;
};

} // namespace bravok
