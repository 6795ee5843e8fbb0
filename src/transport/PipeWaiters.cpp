#include "transport/PipeWaiters.hpp"

#include <bravok/WorkThread.hpp>

namespace tovancore {

void PipeWaiters::notifyChange() noexcept {
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++generation;
    }
    changed.notify_all();
}

void PipeWaiters::open() {
    std::lock_guard<std::mutex> guard(mutex);
    opened = true;
}

// Once the waiters have left, none looks at the device again: the channel may close or term it.
void PipeWaiters::close() {
    std::unique_lock<std::mutex> guard(mutex);
    opened = false;
    ++closings;
    closing = true;
    changed.notify_all();
    left.wait(guard, [this] { return inside.load(std::memory_order_relaxed) == 0; });
    closing = false;
    closed.notify_all();
}

// Counted in under the mutex, so that close() sees every waiter that came before it; one that
// comes while close() waits for the others waits for close() to return first.
PipeWaiters::Visit::Visit(PipeWaiters& waiters) : waiters(waiters) {
    std::unique_lock<std::mutex> guard(waiters.mutex);
    waiters.closed.wait(guard, [&waiters] { return !waiters.closing; });
    waiters.inside.fetch_add(1, std::memory_order_seq_cst);
}

PipeWaiters::Visit::~Visit() {
    std::lock_guard<std::mutex> guard(waiters.mutex);
    if (waiters.inside.fetch_sub(1, std::memory_order_seq_cst) == 1) {
        waiters.left.notify_all();
    }
}

PipeWaiters::Clock::time_point PipeWaiters::deadlineAfter(double seconds, Clock::time_point now) {
    if (seconds != seconds) {
        return now; // not a number: a single look
    }
    if (seconds < 0.0 || seconds >= bravok::WorkThread::LONGEST_TIMED_WAIT_SECONDS) {
        return Clock::time_point::max();
    }
    return now +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace tovancore
