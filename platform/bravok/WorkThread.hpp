#pragma once

#include <bravok/Thread.hpp>
#include <bravok/WaitWord.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>

namespace bravok {

// A thread that calls running() until it returns false or the thread is stopped, and that can
// wait between calls in a way that stop() and wake() cut short.
// start(), stop() and wake() may be called from any thread; stop() also from the work thread.
class WorkThread : protected Thread {
public:
    // Longer waits (over 31 years) are as good as endless, and the clock's count of nanoseconds
    // could not hold them: converted, they would end at once. Every timed wait is measured by it.
    static constexpr double LONGEST_TIMED_WAIT_SECONDS = 1e9;

    WorkThread() = default;
    // Stops the thread.
    ~WorkThread() override;

    // Starts a run; does nothing while a run is going on. A run that has ended (by stop(), by
    // running() returning false or by an exception) is joined first. When the thread cannot be
    // created, the exception passes on and the next start() tries again.
    void start();
    // Ends the run: wakes a waiting thread at once and returns when the work thread has ended.
    // Harmless when not running. Called on the work thread itself, it only asks the run to end
    // once the current step returns, and does not wait.
    void stop();
    // Cuts short the current or next wait of a running thread; does nothing when not running.
    void wake();
    // The exception that ended a run, handed out once: null when none has since the last call.
    // While one is kept, a later run's exception is dropped, so the first cause is the one told.
    std::exception_ptr takeFailure();
    // Whether an exception is kept for takeFailure(), without taking it; any thread.
    bool hasFailure();
    // Whether the run begun by the last start() has ended on an exception, whether or not it was
    // kept or has been taken since; false again at the next start(). Any thread.
    bool runEndedOnFailure() const { return failedRun.load(std::memory_order_acquire); }

protected:
    static constexpr double INFINITE_SECONDS = std::numeric_limits<double>::infinity();

    // Waits up to seconds (INFINITE_SECONDS, or more than 31 years: until stop() or wake());
    // returns at once for 0.0, below, or not a number. False when the run has been asked to end.
    bool wait(double seconds);
    // The same wait, which only stop() cuts short: a wake() before or during it is left pending.
    bool waitForStop(double seconds);

    using Clock = std::chrono::steady_clock;
    // How a wait until a point of the clock ended.
    enum class WaitEnd { DEADLINE, WOKEN, STOPPED };
    // Waits until deadline (at once when it has passed), or until stop() or, when wakeable,
    // wake(); a woken wait takes the wake() back.
    WaitEnd waitUntil(Clock::time_point deadline, bool wakeable);
    // The same without a deadline.
    WaitEnd waitEndlessly(bool wakeable);
    bool isStopRequested() const { return stopRequested.load(std::memory_order_acquire); }
    // Takes back a pending wake(): a step that starts after this sees what the waker changed. A
    // read-modify-write, sequentially consistent: a wake() stored after the waker's change either
    // comes after it, and survives for the next wait, or is read by it, and the step then sees
    // the change. A plain store could land after that wake() while the step's look had already
    // read the old state, and the wake would be lost.
    void clearWake() { wakePending.exchange(false, std::memory_order_seq_cst); }
    // Called on the work thread itself, from within a step: the run ends once that step returns,
    // and last then runs on this thread as its very last act, after everything of the run and
    // after failureKept(). last may destroy this object; the thread is then detached, and nothing
    // of it is touched again.
    void stopThen(std::function<void()> last);

    // The run: starting(), then running() until it returns false or stop() is called, then
    // stopping(). An exception from any of them ends the run and never leaves the thread: it is
    // kept for takeFailure().
    bool run() override;
    virtual void starting() {}
    virtual bool running() = 0;
    virtual void stopping() {}
    // Called on the work thread once the exception that ended a run is kept (hasFailure() is then
    // true), before the run ends: for a derived thread to tell whoever waits for it.
    virtual void failureKept() noexcept {}
    // What is kept of the exception that ended a run, on the work thread once it has left the
    // handler: the exception itself, unless a derived thread keeps something else.
    virtual std::exception_ptr failureToKeep(std::exception_ptr thrown) noexcept { return thrown; }

private:
    void requestStop();
    bool waitFor(double seconds, bool wakeable);
    template <typename Sleep>
    WaitEnd waitOn(bool wakeable, Sleep sleep);
    void keepFailure(std::exception_ptr failure);

    std::mutex mutex;
    // Where the work thread sleeps between steps; stop() and wake() ring it.
    WaitWord wakeWord;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> wakePending{false};
    // Whether the work thread is in a wait that wake() ends; written by that thread only.
    std::atomic<bool> sleepingWakeably{false};
    std::atomic<bool> active{false};
    std::exception_ptr failure; // guarded by mutex
    // Whether failure holds one: written under the mutex, read without it.
    std::atomic<bool> failed{false};
    // Whether the current run ended on an exception: set by the work thread, cleared by start().
    std::atomic<bool> failedRun{false};
    // What runs after the run (stopThen); the work thread's own.
    std::function<void()> lastAct;
    std::mutex controlMutex; // serialises start() and stop()
};

} // namespace bravok
