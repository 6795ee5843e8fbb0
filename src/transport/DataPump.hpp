#pragma once

#include "transport/KeptFailure.hpp"

#include "transport/PipeWaiters.hpp"

#include <bravok/CycleThread.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <tovanplugin/IDataBuffer.hpp>
#include <utility>

namespace tovancore {

// Moves buffers one at a time from a source to a sink on a thread of its own, waiting first for
// data, then for space, at the cycle times the two report. One of the two (the stream) calls
// wake() after each of its changes, so a wait on that side ends at the next wake(); a wait on the
// other side (the device) ends only at that side's cycle time, and never once it is done. The
// constructor, start(), stop(), wake() and the destructor run on the client's thread; cycle()
// and every call into the source and the sink on the pump's thread. An exception from the source
// or the sink ends the run; the pump keeps it for takeFailure(), as KeptFailure makes it: the
// client's own unchanged, any other as the library's copy.
class DataPump : private bravok::CycleThread {
public:
    class IDataSource {
    public:
        // Will deliver nothing more.
        virtual bool isDone() = 0;
        // Seconds to wait before asking again while there is no data.
        virtual double getCycleTime() = 0;
        virtual bool isDataAvailable() = 0;
        // The next buffer, which then belongs to the caller, or null.
        virtual tovanplugin::IDataBuffer* read() = 0;
        virtual ~IDataSource() {}
    };

    class IDataSink {
    public:
        // Will take nothing more.
        virtual bool isDone() = 0;
        // Seconds to wait before asking again while there is no space.
        virtual double getCycleTime() = 0;
        virtual bool isSpaceAvailable() = 0;
        // Takes buffer in every case: keeps it (true) or has released it (false); also when it
        // throws, the buffer is no longer the caller's.
        virtual bool write(tovanplugin::IDataBuffer* buffer) = 0;
        virtual ~IDataSink() {}
    };

    // The side that calls wake() after each of its changes. A wait on that side ends at the
    // next wake(); a wait on the other side ends only at that side's cycle time (or at stop()).
    enum class WakingSide { SOURCE, SINK };

    // Only stores the pointers (not owned), so they may point into a derived pump being built.
    // waiters (may be null) are told when a run ends on an exception, once it is kept.
    DataPump(IDataSource* source, IDataSink* sink, WakingSide wakingSide,
             PipeWaiters* waiters = nullptr);
    // Stops the thread.
    ~DataPump() override;

    // Begins a run in the phase that waits for data; the first cycle runs at once. Does nothing
    // while a run is going on. Throws std::system_error when no thread can be created; the pump
    // can be started again.
    virtual void start();
    // Returns once no cycle runs or will run.
    virtual void stop();
    // The waking side has changed: a pump waiting on that side runs its next cycle at once. Only
    // the first wake() since the pump's last cycle began goes to the thread (see wakeAsked); the
    // rest find that one on its way and cost one atomic exchange, no system call.
    void wake() noexcept {
        if (!wakeAsked.exchange(true, std::memory_order_seq_cst)) {
            bravok::CycleThread::wake();
        }
    }
    // Whether the calling thread is the pump's own thread; any thread.
    bool isPumpThread() const { return isOwnThread(); }
    // The exception that ended a run, once (see WorkThread::takeFailure); any thread.
    using bravok::CycleThread::takeFailure;
    // Whether such an exception waits to be taken; any thread.
    using bravok::CycleThread::hasFailure;
    // Whether the run begun by the last start() has ended on an exception, taken or not: the pump
    // then moves nothing until it is started again. Any thread.
    bool stoppedOnFailure() const { return runEndedOnFailure(); }
    // On the pump's own thread, from within a cycle (the client's handler destroying its channel
    // there): the run ends once the cycle returns, and last then runs on this thread as its very
    // last act, after everything of the run; last may destroy the pump.
    void stopOnOwnThreadThen(std::function<void()> last) { stopThen(std::move(last)); }
    // Whether this run has found the device done (see noteDeviceDone); until stop(). Any thread.
    bool sawDeviceDone() const { return deviceDoneSeen.load(std::memory_order_acquire); }

protected:
    // The cycle time of a pump's stream side. The stream wakes its pump after every change on
    // that side, so this wait is only a backstop for a change made past the stream: long enough
    // that an idle pump costs nothing measurable.
    static constexpr double STREAM_SIDE_CYCLE_SECONDS = 1.0;

    // One step; false when it moved one buffer, true when it moved none (no data, no space, no
    // buffer after all, or a refused one) and has set the wait for the side it waits on.
    bool cycle() override;
    void starting() override;
    void stopping() override;
    // The cycle time that the last cycle() returning true has set (seconds, possibly infinite).
    double getCurrentCycleTime() const { return bravok::CycleThread::getCycleTime(); }
    // The device has said that it is done, and the pump holds no buffer of it: tells the
    // stream's waiters. The pump's thread.
    void noteDeviceDone() noexcept;
    // From the derived pump's constructor, for a waking side that answers without a lock: before
    // the pump waits for that side, it looks again for a few microseconds (BriefSpin), since the
    // client there is likely at work and about to make the change. Off unless called.
    void spinOnStreamSide() { spinsOnStreamSide = true; }

private:
    void failureKept() noexcept override;
    std::exception_ptr failureToKeep(std::exception_ptr thrown) noexcept override;
    bool waitForData();
    bool waitForSpace();
    bool moveOneBuffer();
    // A look at the stream's side, again for a few microseconds (BriefSpin) before the pump waits
    // for it: true once look() has said so.
    template <class Look>
    bool spinForStream(Look look);
    void noteMoving(bool moving) noexcept;
    void awaitSource(double seconds);
    void awaitSink(double seconds);
    // streamSide: whether the side waited for is the waking side.
    void awaitSide(double seconds, bool streamSide);

    IDataSource* const source;
    IDataSink* const sink;
    const WakingSide wakingSide;
    PipeWaiters* const waiters;
    std::atomic<bool> deviceDoneSeen{false};
    // Set by the wake() that goes to the thread, cleared by the pump's thread as each cycle
    // begins, before its looks; both read-modify-writes, sequentially consistent, so that a
    // wake() that finds it set either comes before the clear, whose cycle then sees the waker's
    // change (the clear reads what the wake() wrote), or after it, and then a thread's wake()
    // made since that clear is still to come or done, and its wait will end.
    std::atomic<bool> wakeAsked{false};
    bool spinsOnStreamSide = false; // set before the thread starts
    // The pump's thread: a spin on the stream's side found nothing since the last buffer moved.
    // The client there is idle, not at work: a cycle that its timed wait began does not spin again.
    bool spinSpent = false;
    int phase; // written by starting() and cycle(), on the pump's thread only
    KeptFailure::ThreadNotes failureNotes; // the pump's thread's, during a run
};

} // namespace tovancore
