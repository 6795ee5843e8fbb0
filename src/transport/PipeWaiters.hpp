#pragma once

#include "transport/BriefSpin.hpp"

#include <bravok/WaitWord.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovancore {

// Where the client's threads wait for a change of one stream: its pipe, its pump or its device.
// Whatever changes the stream tells the waiters after the change: the stream once the pipe's
// lock is given back (a woken waiter would otherwise find it still held), the pump on its
// thread. A waiter reads the change word before it looks, and sleeps only while the word still
// holds what it read; a change after its look has rung the word by the time it would sleep, so
// no wake-up is lost. A look that finds what it waits for ends the wait without a sleep, a lock or
// a reading of the clock: only a wait that sleeps sets its deadline.
//
// open() lets waits wait; close() ends every wait (false) and returns once none is inside wait():
// from then on a wait looks only at what its closedLook() sees (the queue), never at the device,
// which the channel may then close or term. A wait that begins while close() waits for the others
// to leave is held at its door until close() returns, so that threads that wait again and again
// cannot keep close() waiting for ever. end() is the owner's last call before the destructor: it
// ends every wait, also those held at the door (they return false without a look), and returns
// once none is inside wait() or held at its door; no wait may begin after it.
//
// Coming in and going out are one atomic step each while no close() runs; while one runs, they
// take the mutex, so that the last one out has let go of everything of this object before
// close() can see that none is left and return.
class PipeWaiters {
public:
    PipeWaiters() = default;
    PipeWaiters(const PipeWaiters&) = delete;
    PipeWaiters& operator=(const PipeWaiters&) = delete;

    // The hot path, after every change of the pipe: one atomic load when no waiter has asked to
    // be rung, also while a waiter only looks (a client that waits for data the pump keeps
    // bringing) and while one already rung has not yet woken. Sound only for a change made under
    // the pipe's lock: a waiter asks (ringAsked) before the look (which takes that lock) after
    // which it may sleep, so either this load sees the ask, or a ring since then has cleared it,
    // and the ring comes after the word the waiter read; or its look comes after the change and
    // sees it.
    void notifyPipeChange() noexcept {
        if (ringAsked.load(std::memory_order_seq_cst) &&
            ringAsked.exchange(false, std::memory_order_seq_cst)) {
            notifyChange();
        }
    }
    // Any other change (the device done, the pump failed), stored before the call.
    void notifyChange() noexcept { changed.ring(); }
    // The pump's thread: whether its cycles now follow one another at once, each moving a
    // buffer, or it waits for the stream's own side, which the waiters' side changes (true); or
    // it waits for the device, or has stopped (false). Only a hint for the waits, which spin a
    // while before they sleep while it is true (see wait()); stored only when it changes, so a
    // pump that keeps moving writes nothing here.
    void notePumpMoving(bool moving) noexcept {
        if (pumpMoving.load(std::memory_order_relaxed) != moving) {
            pumpMoving.store(moving, std::memory_order_relaxed);
        }
    }

    // The client's thread, from Stream::open and Stream::close.
    void open();
    void close();
    // The owner's, before the destructor (see above).
    void end();
    // What end() does, without waiting for the waiters to leave: for a thread that may hold a
    // lock that a waiter's look needs (a pump's thread in the client's handler). end() later
    // waits for them.
    void endWithoutWaiting();

    // Waits until look() is true (true), timeoutSeconds have passed on the monotonic clock, or
    // close() is called (false). A negative timeout waits without end; 0 (or not a number) looks
    // once. A stream that is not open is looked at once with closedLook() instead. What
    // recheckSeconds() returns, asked once the stream is found open and a look has failed, bounds
    // each sleep, for what changes without a notification (infinite: nothing). The timeout runs
    // from that first failed look. The looks run without any lock of the waiters held; an
    // exception from them leaves the wait. A look that says false must have taken the pipe's
    // lock (a look without it may only say true).
    //
    // quickLook() is a look without any lock, which may only say true. While the pump notes that
    // it is moving buffers, what the wait waits for is most likely a cycle of the pump away, and
    // a sleep with its wake-up costs the waiter and the pump more than that cycle: so before it
    // asks for a ring, a wait spins on quickLook() for a few microseconds (BriefSpin), as long as
    // the pump keeps moving and the stream stays open. A wait on a pump that waits (for the device
    // or for the client) never spins.
    template <class Look, class ClosedLook, class Recheck, class QuickLook>
    bool wait(double timeoutSeconds, Recheck recheckSeconds, Look look, ClosedLook closedLook,
              QuickLook quickLook);

private:
    using Clock = std::chrono::steady_clock;

    // visits: how many threads are inside wait(), and whether close() waits for them to leave.
    static constexpr unsigned int CLOSING = 1u << 31;
    static constexpr unsigned int VISITOR_COUNT = CLOSING - 1;

    // Counts a waiter in and out; a waiter sent away by end() at the door is not in.
    class Visit {
    public:
        explicit Visit(PipeWaiters& waiters) : waiters(waiters), admitted(waiters.comeIn()) {}
        ~Visit() {
            if (admitted) {
                waiters.goOut();
            }
        }
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;
        bool isIn() const { return admitted; }

    private:
        PipeWaiters& waiters;
        const bool admitted;
    };

    // False when end() has sent the waiter away at the door.
    bool comeIn();
    void goOut() noexcept;
    // Under the mutex: end()'s first steps.
    void beginEnd();
    bool noneInside() const {
        return (visits.load(std::memory_order_seq_cst) & VISITOR_COUNT) == 0;
    }
    // Under the mutex, while close() runs: counts one waiter out and tells close() when it was
    // the last.
    void countOutLocked() noexcept;
    static bool isOpen(unsigned int session) { return (session & 1u) != 0; }
    // Whether a wait of this timeout is a single look.
    static bool looksOnce(double seconds) { return !(seconds > 0.0) && !(seconds < 0.0); }
    static Clock::time_point deadlineAfter(double seconds, Clock::time_point now);
    // The spin of wait() (see there): true once quickLook() has said so.
    template <class QuickLook>
    bool spinWhilePumpMoves(Clock::time_point deadline, Clock::time_point now,
                            unsigned int openSession, QuickLook& quickLook);

    bravok::WaitWord changed; // rung by every change, and by close()
    // Whether a waiter may sleep on changed since the last ring of a pipe change: set by each
    // waiter before every look that may end in a sleep, cleared by the ring (see
    // notifyPipeChange).
    std::atomic<bool> ringAsked{false};
    std::atomic<bool> pumpMoving{false}; // see notePumpMoving
    std::atomic<unsigned int> visits{0};
    // Odd while open; moves on at every open() and close() that changes it, so that a waiter
    // learns that the stream was closed since it came in.
    std::atomic<unsigned int> session{0};
    std::mutex mutex;               // taken only by open(), close(), and waiters while close() runs
    std::condition_variable left;   // the last waiter has left while close() waits
    std::condition_variable closed; // close() has returned
    unsigned int closers = 0;       // guarded by mutex: the close() calls now waiting
    unsigned int held = 0;          // guarded by mutex: the waiters held at the door
    bool ended = false;             // guarded by mutex: end() has begun
};

template <class Look, class ClosedLook, class Recheck, class QuickLook>
bool PipeWaiters::wait(double timeoutSeconds, Recheck recheckSeconds, Look look,
                       ClosedLook closedLook, QuickLook quickLook) {
    const Visit visit(*this);
    if (!visit.isIn()) {
        return false;
    }
    const unsigned int openSession = session.load(std::memory_order_seq_cst);
    if (!isOpen(openSession)) {
        return closedLook();
    }
    bool asking = false; // the first look, which never sleeps, asks for no ring
    bool planned = false;
    Clock::time_point deadline{};
    double recheck = 0.0;
    for (;;) {
        if (asking) {
            ringAsked.exchange(true, std::memory_order_seq_cst);
        }
        const unsigned int seen = changed.read();
        if (look()) {
            return true;
        }
        if (session.load(std::memory_order_seq_cst) != openSession || looksOnce(timeoutSeconds)) {
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (!planned) {
            deadline = deadlineAfter(timeoutSeconds, now);
            recheck = recheckSeconds(); // may ask the device
            planned = true;
        }
        if (now >= deadline) {
            return false;
        }
        if (!asking) {
            if (pumpMoving.load(std::memory_order_relaxed) &&
                spinWhilePumpMoves(deadline, now, openSession, quickLook)) {
                return true;
            }
            // A look made before asking for a ring cannot decide a sleep: look again, asking.
            asking = true;
            continue;
        }
        const Clock::time_point wakeAt = std::min(deadline, deadlineAfter(recheck, now));
        if (wakeAt == Clock::time_point::max()) {
            changed.sleep(seen);
        } else {
            changed.sleepUntil(seen, wakeAt);
        }
    }
}

// Only quickLook() may end it with true; every other end goes on to the wait's own asking look,
// so the spin decides no sleep and can lose no ring.
template <class QuickLook>
bool PipeWaiters::spinWhilePumpMoves(Clock::time_point deadline, Clock::time_point now,
                                     unsigned int openSession, QuickLook& quickLook) {
    return BriefSpin::until(std::min(deadline, BriefSpin::endAfter(now)), quickLook, [&] {
        return pumpMoving.load(std::memory_order_relaxed) &&
               session.load(std::memory_order_relaxed) == openSession;
    });
}

} // namespace tovancore
