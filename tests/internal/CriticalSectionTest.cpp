#include "InternalSupport.hpp"

#include <Vornic/System/CriticalSection.hpp>
#include <Vornic/System/TLockGuard.hpp>
#if !defined(_WIN32)
#include <Vornic/System/ParkingLot.hpp>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using internal::eventually;
using internal::settle;

using Section = Vornic::System::CriticalSection;
using SectionGuard = Vornic::System::TLockGuard<Section>;

TEST(CriticalSectionTest, ItsHolderTakesItAgainAndOthersWaitForEveryTakeToBeGivenBack) {
    Section section;
    section.enter();
    {
        SectionGuard nested(section);
        section.enter();
    } // three takes, one given back
    std::atomic<bool> otherHolds{false};
    std::thread other([&] {
        SectionGuard guard(section);
        otherHolds = true;
    });
    settle();
    EXPECT_FALSE(otherHolds.load());
    section.leave();
    settle();
    EXPECT_FALSE(otherHolds.load());
    section.leave();
    EXPECT_TRUE(eventually([&] { return otherHolds.load(); }));
    other.join();
    SectionGuard again(section); // free again for the first holder
}

TEST(CriticalSectionTest, SerialisesThreadsThatTakeItNested) {
    Section section;
    int counter = 0; // guarded by section only
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int step = 0; step < 5000; ++step) {
                SectionGuard outer(section);
                SectionGuard inner(section);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 4 * 5000);
}

// ---- Locks whose sleepers share a bucket

// A pool of locks, and from it the most locks that share one sleep bucket (up to `wanted`):
// where the system's own lock is used there are no buckets, and any locks of the pool will do.
class SharedBucketLocks {
public:
    explicit SharedBucketLocks(std::size_t wanted) {
        for (int index = 0; index < 1024; ++index) {
            pool.push_back(std::make_unique<Section>());
        }
#if defined(_WIN32)
        for (std::size_t index = 0; index < wanted; ++index) {
            chosen.push_back(pool[index].get());
        }
#else
        std::map<const void*, std::vector<Section*>> byBucket;
        for (const auto& lock : pool) {
            byBucket[&Vornic::System::ParkingLot::bucketOf(lock.get())].push_back(lock.get());
        }
        for (const auto& bucket : byBucket) {
            if (bucket.second.size() > chosen.size()) {
                chosen = bucket.second;
            }
        }
        chosen.resize(std::min(wanted, chosen.size()));
#endif
    }

    std::size_t size() const { return chosen.size(); }
    Section& operator[](std::size_t index) { return *chosen[index]; }

private:
    std::vector<std::unique_ptr<Section>> pool;
    std::vector<Section*> chosen;
};

// One sleeper per lock, every lock in one bucket: the wake-up of one lock's release reaches the
// whole bucket, and only the sleeper of that lock may go on. A wake-up that reached only one
// sleeper of the bucket would leave the right one asleep for good.
TEST(CriticalSectionTest, EachReleaseLetsOnlyTheSleeperOfThatLockGoOnAmongSleepersOfItsBucket) {
    SharedBucketLocks locks(16);
    ASSERT_GE(locks.size(), 8u);
    const std::size_t count = locks.size();
    for (std::size_t index = 0; index < count; ++index) {
        locks[index].enter();
    }
    std::vector<std::atomic<bool>> taken(count);
    std::vector<std::thread> sleepers;
    for (std::size_t index = 0; index < count; ++index) {
        sleepers.emplace_back([&, index] {
            SectionGuard guard(locks[index]);
            taken[index] = true;
        });
    }
    settle(); // long past the spinning: every sleeper sleeps in the bucket

    std::vector<std::size_t> order(count);
    for (std::size_t index = 0; index < count; ++index) {
        order[index] = index;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<bool> released(count, false);
    for (const std::size_t index : order) {
        locks[index].leave();
        released[index] = true;
        ASSERT_TRUE(eventually([&] { return taken[index].load(); })) << "lock " << index;
        std::vector<bool> goneOn(count);
        for (std::size_t other = 0; other < count; ++other) {
            goneOn[other] = taken[other].load();
        }
        ASSERT_EQ(goneOn, released) << "after releasing lock " << index;
    }
    for (std::thread& sleeper : sleepers) {
        sleeper.join();
    }
}

// Many threads take locks of one bucket in turn, nested, and now and then hold one a while, so
// that the others spin out and sleep: no update is lost and no thread stays asleep.
TEST(CriticalSectionTest, ManyThreadsOnLocksOfOneBucketLoseNoUpdateAndNoWakeUp) {
    SharedBucketLocks locks(4);
    ASSERT_GE(locks.size(), 4u);
    constexpr int THREADS = 12;
    constexpr int STEPS = 400;
    std::vector<int> counters(locks.size(), 0); // each guarded by the lock of its index
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread) {
        threads.emplace_back([&, thread] {
            std::mt19937 random(static_cast<unsigned int>(thread));
            for (int step = 0; step < STEPS; ++step) {
                const std::size_t index = random() % locks.size();
                SectionGuard outer(locks[index]);
                SectionGuard inner(locks[index]);
                ++counters[index];
                if (step % 8 == 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
            ++finished;
        });
    }
    // A thread left asleep cannot be joined: the test ends the program instead of hanging.
    if (!eventually([&] { return finished.load() == THREADS; })) {
        ADD_FAILURE() << THREADS - finished.load() << " threads still wait for a free lock";
        std::abort();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int total = 0;
    for (const int counter : counters) {
        total += counter;
    }
    EXPECT_EQ(total, THREADS * STEPS);
}
