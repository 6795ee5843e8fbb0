// The pool that keeps the memory of ended buffers: which blocks it keeps and hands out again,
// that it never keeps more than its limit whatever the threads do, that closing keeps nothing,
// and, through this program's own module pool, that SampleBuffer<T> reuses its memory across
// threads with its zero-fill and its sharing as before.
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/ModuleBlockPool.hpp>
#include <tovandevkit/SampleBlockPool.hpp>
#include <tovandevkit/SampleBuffer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using tovandevkit::SampleBlockPool;

TEST(SampleBlockPool, HandsAKeptBlockToTheNextRequestOfItsClassOnly) {
    struct Case {
        std::size_t given;
        std::size_t taken;
        bool same; // the block given comes back
    };
    const Case cases[] = {
        {1, 64, true},           // the smallest class
        {100, 112, true},        // 97..112 is one class
        {112, 113, false},       // the next class
        {4096, 3585, true},      // 3585..4096
        {262144, 262144, true},  // 65536 floats
        {262144, 262145, false}, // a quarter up
        {SampleBlockPool::LARGEST_CLASS, SampleBlockPool::LARGEST_CLASS, true},
        {SampleBlockPool::LARGEST_CLASS + 1, SampleBlockPool::LARGEST_CLASS + 1, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::to_string(each.given) + " then " + std::to_string(each.taken));
        SampleBlockPool pool(SampleBlockPool::LARGEST_CLASS);
        void* const given = pool.take(each.given);
        std::memset(given, 0x5A, each.given); // all of it is the caller's
        pool.give(given, each.given);
        const bool kept = each.given <= SampleBlockPool::LARGEST_CLASS;
        EXPECT_EQ(pool.retainedBytes(), kept ? SampleBlockPool::blockBytes(each.given) : 0u);
        void* const taken = pool.take(each.taken);
        if (kept) { // a block freed may come back from the allocator too
            EXPECT_EQ(taken == given, each.same);
        }
        pool.give(taken, each.taken);
        pool.close();
        EXPECT_EQ(pool.retainedBytes(), 0u);
        EXPECT_EQ(pool.countKeptBytes(), 0u);
    }
}

// Class sizes: at least the request, at most a quarter above it, from 64 bytes up.
TEST(SampleBlockPool, ABlockIsAtMostAQuarterLargerThanItsRequest) {
    for (std::size_t bytes = 1; bytes <= SampleBlockPool::LARGEST_CLASS; bytes += 1 + bytes / 7) {
        const std::size_t block = SampleBlockPool::blockBytes(bytes);
        ASSERT_GE(block, bytes);
        ASSERT_LE(block, std::max<std::size_t>(64, bytes + bytes / 4)) << bytes;
    }
}

TEST(SampleBlockPool, KeepsNoMoreThanItsLimitNorMoreThanItsBlocksOfAClass) {
    SampleBlockPool pool(10 * 4096);
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i) {
        blocks.push_back(pool.take(4096));
    }
    for (void* const block : blocks) {
        pool.give(block, 4096);
    }
    EXPECT_EQ(pool.retainedBytes(), 10u * 4096);
    EXPECT_EQ(pool.countKeptBytes(), 10u * 4096);

    pool.setRetainedLimit(SampleBlockPool::LARGEST_CLASS);
    blocks.clear();
    for (std::size_t i = 0; i < SampleBlockPool::BLOCKS_PER_CLASS + 4; ++i) {
        blocks.push_back(pool.take(64));
    }
    for (void* const block : blocks) {
        pool.give(block, 64);
    }
    EXPECT_EQ(pool.countKeptBytes(), 10u * 4096 + SampleBlockPool::BLOCKS_PER_CLASS * 64);

    pool.setRetainedLimit(0); // a module that keeps nothing
    EXPECT_EQ(pool.retainedBytes(), 0u);
    EXPECT_EQ(pool.countKeptBytes(), 0u);
    void* const block = pool.take(4096);
    pool.give(block, 4096);
    EXPECT_EQ(pool.retainedBytes(), 0u);
}

// Eight threads take and give blocks of several classes, holding a few each and giving them in
// another order, while one more reads what the pool counts: never above the limit, and once they
// are done the count is what the slots hold.
TEST(SampleBlockPool, NeverKeepsMoreThanItsLimitUnderManyThreads) {
    constexpr std::size_t LIMIT = 256 * 1024;
    SampleBlockPool pool(LIMIT);
    const std::size_t sizes[] = {64, 200, 4096, 30000, 65536, 100000};
    std::atomic<bool> done{false};
    std::atomic<std::size_t> mostSeen{0};
    std::thread watcher([&] {
        while (!done.load()) {
            const std::size_t now = pool.retainedBytes();
            if (now > mostSeen.load()) {
                mostSeen.store(now);
            }
        }
    });
    std::vector<std::thread> workers;
    for (unsigned int t = 0; t < 8; ++t) {
        workers.emplace_back([&pool, &sizes, t] {
            std::vector<std::pair<void*, std::size_t>> held;
            for (unsigned int i = 0; i < 4000; ++i) {
                const std::size_t bytes = sizes[(i * 7 + t) % 6];
                auto* const block = static_cast<unsigned char*>(pool.take(bytes));
                block[0] = static_cast<unsigned char>(t); // writable, and no other thread's
                block[bytes - 1] = static_cast<unsigned char>(i);
                held.emplace_back(block, bytes);
                if (held.size() == 4) {
                    for (auto each = held.rbegin(); each != held.rend(); ++each) {
                        pool.give(each->first, each->second);
                    }
                    held.clear();
                }
            }
            for (const auto& each : held) {
                pool.give(each.first, each.second);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    done.store(true);
    watcher.join();
    EXPECT_LE(mostSeen.load(), LIMIT);
    EXPECT_LE(pool.retainedBytes(), LIMIT);
    EXPECT_EQ(pool.countKeptBytes(), pool.retainedBytes());
    EXPECT_GT(pool.retainedBytes(), 0u);
    pool.close();
    EXPECT_EQ(pool.countKeptBytes(), 0u);
}

// Threads keep giving while the pool closes, as the last buffers may end at process exit beside
// the module's static destructors: whatever was given is freed, none stays kept (the sanitizer
// jobs also see a leak or a double free).
TEST(SampleBlockPool, ClosingBesideGivesKeepsNothing) {
    for (int round = 0; round < 20; ++round) {
        SampleBlockPool pool;
        std::atomic<int> started{0};
        std::vector<std::thread> givers;
        for (int t = 0; t < 4; ++t) {
            givers.emplace_back([&pool, &started] {
                started.fetch_add(1);
                for (int i = 0; i < 200; ++i) {
                    pool.give(pool.take(512), 512);
                    pool.give(pool.take(70000), 70000);
                }
            });
        }
        while (started.load() < 4) {
            std::this_thread::yield();
        }
        pool.close();
        for (std::thread& giver : givers) {
            giver.join();
        }
        EXPECT_TRUE(pool.isClosed());
        EXPECT_EQ(pool.retainedBytes(), 0u);
        EXPECT_EQ(pool.countKeptBytes(), 0u);
    }
}

template <typename T>
void fill(tovandevkit::SampleBuffer<T>& buffer, int value) {
    std::fill_n(buffer.data(), buffer.size(), static_cast<T>(value));
}

template <typename T>
bool allZero(const tovandevkit::SampleBuffer<T>& buffer) {
    return std::all_of(buffer.data(), buffer.data() + buffer.size(), [](T v) { return v == T{}; });
}

// A buffer of count samples is all zeros also when its memory is a former buffer's, one left
// unfilled or one whose maker set every sample.
template <typename T>
void reusedIsZero(std::size_t count) {
    SCOPED_TRACE(std::string(tovandevkit::elementTypeName(tovandevkit::ElementTypeOf<T>::value)) +
                 " x " + std::to_string(count));
    auto* const unfilled = new tovandevkit::SampleBuffer<T>(count, tovandevkit::UNFILLED_SAMPLES);
    fill(*unfilled, 77);
    const T* const memory = unfilled->data();
    unfilled->release();
    auto* const zeroed = new tovandevkit::SampleBuffer<T>(count);
    EXPECT_EQ(zeroed->data(), memory); // the same memory, so that the zeros are the buffer's work
    EXPECT_TRUE(allZero(*zeroed));
    fill(*zeroed, -5);
    zeroed->release();
    auto* const again = new tovandevkit::SampleBuffer<T>(count);
    EXPECT_EQ(again->data(), memory);
    EXPECT_TRUE(allZero(*again));
    again->release();
}

TEST(SampleBufferPool, AReusedBufferOfCountIsAllZeros) {
    reusedIsZero<double>(1000);
    reusedIsZero<float>(65536);
    reusedIsZero<std::int32_t>(3);
    reusedIsZero<std::int16_t>(4096);
}

// A copy of a vector takes pooled memory; a vector given up keeps its own.
TEST(SampleBufferPool, AVectorGivenUpIsKeptAndACopyIsPooled) {
    std::vector<double> values = {1.5, -2.5, 3.5};
    const double* const own = values.data();
    auto* const copied = new tovandevkit::SampleBuffer<double>(values);
    EXPECT_NE(copied->data(), own);
    EXPECT_EQ(std::vector<double>(copied->data(), copied->data() + 3), values);
    auto* const adopted = new tovandevkit::SampleBuffer<double>(std::move(values));
    EXPECT_EQ(adopted->data(), own);
    copied->release();
    adopted->release();
}

// A maker thread makes buffers, a reader thread releases them and a keeper thread the samples it
// shared: the samples stay whole until the last owner ends them, and the maker's next buffers
// take that memory again.
TEST(SampleBufferPool, BuffersEndedOnOtherThreadsComeBackToTheMaker) {
    constexpr std::size_t COUNT = 4096;
    constexpr int BUFFERS = 64;
    std::vector<tovandevkit::SampleBuffer<float>*> made;
    std::set<const float*> firstMemory;
    std::thread maker([&] {
        for (int i = 0; i < BUFFERS; ++i) {
            auto* const buffer = new tovandevkit::SampleBuffer<float>(COUNT);
            fill(*buffer, i);
            firstMemory.insert(buffer->data());
            made.push_back(buffer);
        }
    });
    maker.join();
    std::vector<tovandevkit::ISampleBuffer*> shared;
    std::thread reader([&] {
        for (tovandevkit::SampleBuffer<float>* const buffer : made) {
            if (buffer->data()[0] < 8.0f) {
                shared.push_back(tovandevkit::shareSampleBuffer(buffer));
            }
            buffer->release();
        }
    });
    reader.join();
    std::thread keeper([&] {
        for (std::size_t i = 0; i < shared.size(); ++i) {
            const auto* const samples = static_cast<const float*>(shared[i]->getSamples());
            EXPECT_TRUE(std::all_of(samples, samples + COUNT,
                                    [i](float v) { return v == static_cast<float>(i); }));
            shared[i]->release();
        }
    });
    keeper.join();
    EXPECT_GT(tovandevkit::moduleBlockPool().retainedBytes(), 0u);
    std::thread again([&] {
        auto* const buffer = new tovandevkit::SampleBuffer<float>(COUNT);
        EXPECT_EQ(firstMemory.count(buffer->data()), 1u);
        EXPECT_TRUE(allZero(*buffer));
        buffer->release();
    });
    again.join();
}

} // namespace
