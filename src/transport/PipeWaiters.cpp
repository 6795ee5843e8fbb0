#include "transport/PipeWaiters.hpp"

#include <bravok/WorkThread.hpp>

namespace tovancore {

void PipeWaiters::open() {
    std::lock_guard<std::mutex> guard(mutex);
    const unsigned int current = session.load(std::memory_order_relaxed);
    if (!isOpen(current)) {
        session.store(current + 1, std::memory_order_seq_cst);
    }
}

// The session moves on before the word is rung: a waiter that slept through the ring, or looked
// before it, finds the stream closed. Once the waiters have left, none looks at the device again:
// the channel may close or term it.
void PipeWaiters::close() {
    std::unique_lock<std::mutex> guard(mutex);
    const unsigned int current = session.load(std::memory_order_relaxed);
    if (isOpen(current)) {
        session.store(current + 1, std::memory_order_seq_cst);
    }
    ++closers;
    visits.fetch_or(CLOSING, std::memory_order_seq_cst);
    changed.ring();
    left.wait(guard, [this] { return noneInside(); });
    // The last of several close() at once opens the door: until then a waiter that leaves takes
    // the mutex, so that each close() still learns when none is left. Once end() has begun, the
    // door stays shut.
    if (--closers == 0 && !ended) {
        visits.fetch_and(~CLOSING, std::memory_order_seq_cst);
        closed.notify_all();
    }
}

// The waiters held at the door are counted too: a waiter that a close() held there may still be
// asleep on this object when the next close() or end() begins.
void PipeWaiters::end() {
    std::unique_lock<std::mutex> guard(mutex);
    beginEnd();
    left.wait(guard, [this] { return noneInside() && held == 0; });
}

void PipeWaiters::endWithoutWaiting() {
    std::lock_guard<std::mutex> guard(mutex);
    beginEnd();
}

void PipeWaiters::beginEnd() {
    ended = true;
    const unsigned int current = session.load(std::memory_order_relaxed);
    if (isOpen(current)) {
        session.store(current + 1, std::memory_order_seq_cst);
    }
    visits.fetch_or(CLOSING, std::memory_order_seq_cst);
    changed.ring();
    closed.notify_all();
}

// Counted in at once, so that close() sees every waiter that came before it; one that comes while
// close() waits for the others goes out again and waits at the door for close() to return first,
// counted as held there, or is sent away once end() has begun. It stops being held only under the
// mutex, and there it is counted in again at once: a close() or end() (which take the mutex) sees
// it one way or the other, never between the two.
bool PipeWaiters::comeIn() {
    if ((visits.fetch_add(1, std::memory_order_seq_cst) & CLOSING) == 0) {
        return true;
    }
    std::unique_lock<std::mutex> guard(mutex);
    countOutLocked();
    ++held;
    closed.wait(
        guard, [this] { return ended || (visits.load(std::memory_order_seq_cst) & CLOSING) == 0; });
    --held;
    if (ended) {
        // end() looks at the count under the mutex: it returns only once this waiter has given
        // the mutex back, and nothing of this object is touched after.
        if (held == 0) {
            left.notify_all();
        }
        return false;
    }
    // Under the mutex no close() can set CLOSING meanwhile.
    visits.fetch_add(1, std::memory_order_seq_cst);
    return true;
}

// Without the mutex only while no close() runs: a close() that begins after the count has gone
// down no longer waits for this waiter, which touches nothing more.
void PipeWaiters::goOut() noexcept {
    unsigned int current = visits.load(std::memory_order_seq_cst);
    while ((current & CLOSING) == 0) {
        if (visits.compare_exchange_weak(current, current - 1, std::memory_order_seq_cst)) {
            return;
        }
    }
    std::lock_guard<std::mutex> guard(mutex);
    countOutLocked();
}

// close() looks at the count under the mutex, so it cannot return before this waiter has
// notified and given the mutex back.
void PipeWaiters::countOutLocked() noexcept {
    if ((visits.fetch_sub(1, std::memory_order_seq_cst) & VISITOR_COUNT) == 1) {
        left.notify_all();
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
