#include <Vornic/System/CriticalSection.hpp>

#if defined(_WIN32)
#include <windows.h>

#include <new>
#else
#include <condition_variable>
#include <cstddef>
#include <mutex>
#endif

namespace Vornic::System {

#if defined(_WIN32)

namespace {
CRITICAL_SECTION* native(unsigned char* storage) {
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
} // namespace

CriticalSection::CriticalSection() {
    static_assert(sizeof(section) == sizeof(CRITICAL_SECTION), "room for CRITICAL_SECTION");
    static_assert(alignof(CRITICAL_SECTION) <= alignof(void*), "alignment of CRITICAL_SECTION");
    InitializeCriticalSection(new (section) CRITICAL_SECTION);
}
CriticalSection::~CriticalSection() { DeleteCriticalSection(native(section)); }
void CriticalSection::enter() { EnterCriticalSection(native(section)); }
void CriticalSection::leave() { LeaveCriticalSection(native(section)); }

#else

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

// A thread that has to sleep for a lock sleeps in the bucket of the lock's address. Buckets are
// shared between locks, so a wake-up wakes the whole bucket and each sleeper looks at its own
// lock again. Never destroyed: a lock may still be used by a static destructor that runs late.
struct SleepBucket {
    std::mutex mutex;
    std::condition_variable woken;
};

constexpr std::size_t BUCKETS = 64;

SleepBucket& bucketOf(const void* lock) {
    static SleepBucket* const buckets = new SleepBucket[BUCKETS];
    return buckets[(reinterpret_cast<std::uintptr_t>(lock) / 64) % BUCKETS];
}

} // namespace

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;

void CriticalSection::waitAndTake() {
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
            return;
        }
    }
    // The mark "held, with sleepers" makes the holder's leave() wake the bucket. It is set under
    // the bucket's mutex, which that wake-up takes before it notifies, so a sleeper is always
    // waiting by the time it is woken. A thread that gets the lock here keeps the mark, since
    // others may still be asleep; at worst one leave() wakes the bucket for nothing.
    SleepBucket& bucket = bucketOf(this);
    std::unique_lock<std::mutex> guard(bucket.mutex);
    while (state.exchange(HELD_WITH_SLEEPERS, std::memory_order_acquire) != FREE) {
        bucket.woken.wait(guard);
    }
}

// Under the bucket's mutex: a sleeper between its look at the lock and its wait holds it, so the
// notification cannot pass it by.
void CriticalSection::wakeSleepers() {
    SleepBucket& bucket = bucketOf(this);
    std::lock_guard<std::mutex> guard(bucket.mutex);
    bucket.woken.notify_all();
}

#endif

} // namespace Vornic::System
