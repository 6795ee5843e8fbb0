#pragma once

#include <bravok/CycleThread.hpp>
#include <tovanplugin/IDataBuffer.hpp>

namespace tovancore {

// Moves buffers one at a time from a source to a sink on a thread of its own, waiting first for
// data, then for space, at the cycle times the two report. The constructor, start(), stop(),
// wake() and the destructor run on the client's thread; cycle() and every call into the source
// and the sink on the pump's thread.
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

    // Only stores the pointers (not owned), so they may point into a derived pump being built.
    DataPump(IDataSource* source, IDataSink* sink);
    // Stops the thread.
    ~DataPump() override;

    // Begins a run in the phase that waits for data; the first cycle runs at once.
    virtual void start();
    // Returns once no cycle runs or will run.
    virtual void stop();
    // The stream side has changed: a waiting pump runs its next cycle at once.
    using bravok::CycleThread::wake;
    // Whether the calling thread is the pump's own thread; any thread.
    bool isPumpThread() const { return isOwnThread(); }

protected:
    // The cycle time of a pump's stream side. The stream wakes its pump after every change on
    // that side, so this wait is only a backstop for a change made past the stream: long enough
    // that an idle pump costs nothing measurable.
    static constexpr double STREAM_SIDE_CYCLE_SECONDS = 1.0;

    // One step; true when it found no data or no space and has set the cycle time, false when it
    // tried to move one buffer.
    bool cycle() override;
    // The cycle time that the last cycle() returning true has set (seconds, possibly infinite).
    double getCurrentCycleTime() const { return bravok::CycleThread::getCycleTime(); }

private:
    bool waitForData();
    bool waitForSpace();
    void moveOneBuffer();

    IDataSource* const source;
    IDataSink* const sink;
    int phase;
};

} // namespace tovancore
