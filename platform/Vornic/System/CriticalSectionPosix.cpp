#include <Vornic/System/CriticalSection.hpp>

#include <Vornic/System/ParkingLot.hpp>

#include <mutex>

namespace Vornic::System {

namespace {

// A waiter spins before it sleeps: a pipe holds its lock for a few dozen instructions, so the
// lock is usually free again long before a sleep and a wake-up would have been paid for. The
// pauses between two looks double, so that a waiter leaves the holder's cache line alone while
// the holder works.
constexpr int SPIN_ROUNDS = 100;
constexpr int MOST_PAUSES = 64;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

CriticalSection::CriticalSection() { LockAnnotations::createdReentrant(this); }
CriticalSection::~CriticalSection() { LockAnnotations::destroyed(this); }

bool CriticalSection::spinAndTake() {
    int pauses = 1;
    for (int round = 0; round < SPIN_ROUNDS; ++round) {
        for (int count = 0; count < pauses; ++count) {
            pause();
        }
        if (pauses < MOST_PAUSES) {
            pauses *= 2;
        }
        unsigned int expected = FREE;
        if (state.load(std::memory_order_relaxed) == FREE &&
            state.compare_exchange_strong(expected, HELD, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

void CriticalSection::waitAndTake() {
    if (spinAndTake()) {
        return;
    }
    // The mark "held, with sleepers" makes the holder's leave() wake the bucket. It is set under
    // the bucket's mutex, which that wake-up takes before it notifies, so a sleeper is always
    // waiting by the time it is woken. A thread that gets the lock here keeps the mark, since
    // others may still be asleep; at worst one leave() wakes the bucket for nothing.
    ParkingLot::Bucket& bucket = ParkingLot::bucketOf(this);
    std::unique_lock<std::mutex> guard(bucket.mutex);
    while (state.exchange(HELD_WITH_SLEEPERS, std::memory_order_acquire) != FREE) {
        bucket.woken.wait(guard);
    }
}

// Under the bucket's mutex: a sleeper between its look at the lock and its wait holds it, so the
// notification cannot pass it by. Every sleeper of the bucket is woken, since the bucket cannot
// tell which of them sleep for this lock; the others look at their own lock and sleep again.
void CriticalSection::wakeSleepers() {
    ParkingLot::Bucket& bucket = ParkingLot::bucketOf(this);
    std::lock_guard<std::mutex> guard(bucket.mutex);
    bucket.woken.notify_all();
}

} // namespace Vornic::System
