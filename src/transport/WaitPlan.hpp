#pragma once

#include <bravok/CycleThread.hpp>

#include <algorithm>
#include <limits>

namespace tovancore {

// What a stream's wait waits for, from what the stream is: how many counts (of data or of space)
// end it, and how often it must look again for what changes without a notification.
struct WaitPlan {
    // A device that pushes input or pulls output tells no one when it becomes done.
    static constexpr double UNSIGNALLED_DONE_RECHECK_SECONDS = 0.1;

    bool synchronous;
    unsigned int counts;

    // A count above the limit could never be reached on the space side and is not needed on the
    // data side (the queue is full at the limit): it is taken as the limit. A synchronous stream
    // has no queue and reports 1 or 0, so one count is what it waits for.
    static WaitPlan of(unsigned int count, unsigned int limit) {
        if (limit == 0) {
            return WaitPlan{true, std::min(count, 1u)};
        }
        return WaitPlan{false, std::min(count, limit)};
    }

    // Whether the pipe's count, seen without its lock, shows the wait's end already: a look may
    // end a wait so, but must ask under the lock before it may sleep (see PipeWaiters).
    bool seesData(unsigned int queued) const { return queued >= counts; }
    bool seesSpace(unsigned int queued, unsigned int limit) const {
        return queued < limit && limit - queued >= counts;
    }

    // Asked only while the stream is open: a synchronous stream asks its device (polledSide()
    // gives its IPolledInput or IPolledOutput), whose poll interval says how long nothing
    // changes there.
    template <class PolledSide>
    double recheckSeconds(bool pumped, PolledSide polledSide) const {
        if (pumped) {
            return std::numeric_limits<double>::infinity(); // the pump signals everything
        }
        const auto polled = synchronous ? polledSide() : nullptr;
        if (polled != nullptr) {
            const double interval = polled->getPollInterval();
            // No shorter than the pumps' shortest wait: a device's poll interval means the same to
            // both.
            constexpr double shortest = bravok::CycleThread::MINIMUM_CYCLE_SECONDS;
            return interval > shortest ? interval : shortest;
        }
        return UNSIGNALLED_DONE_RECHECK_SECONDS;
    }
};

} // namespace tovancore
