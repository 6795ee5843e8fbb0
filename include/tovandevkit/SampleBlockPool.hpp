#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TOVANDEVKIT_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVANDEVKIT_POOL_POISONS 1
#endif
#endif
#if defined(TOVANDEVKIT_POOL_POISONS)
#include <sanitizer/asan_interface.h>
#endif

// Keeps a devkit name out of the module's exports, so that no other module's loader binds to
// this module's copy (a DLL exports nothing unless told to).
#if defined(_WIN32) || defined(__CYGWIN__)
#define TOVANDEVKIT_MODULE_LOCAL
#else
#define TOVANDEVKIT_MODULE_LOCAL __attribute__((visibility("hidden")))
#endif

namespace tovandevkit {

// Keeps the memory of ended buffers for the next buffers of about the same size. A device makes
// its buffers on its own thread (or the pump's), and the client ends them on another: given to
// the allocator there, the memory goes back to the maker's arena under that arena's lock, or
// back to the system when it was large, only to be taken and faulted in again for the next
// buffer. Kept here, the next buffer takes it back without either.
//
// Blocks are kept by size class: 64 bytes, then four classes to each doubling (80, 96, 112, 128,
// 160, ...) up to LARGEST_CLASS; a block is as large as its class, so that any request of the
// class can take it. Larger blocks, and whatever would keep more than the retained limit, go
// straight back to the allocator, as do blocks beyond BLOCKS_PER_CLASS in one class. Every block
// is std::malloc's and ends with std::free, in the C runtime that the modules share.
//
// Any thread may take and give at once: each class is an array of slots, one block each, taken
// and filled with one atomic exchange, so nothing waits for a lock. close() gives every kept block
// back and keeps none from then on; a give that runs beside it ends its block either way.
// Trivially destructible, so that its memory stays usable after the static destructors have run
// (see ModuleBlockPool.hpp). Under AddressSanitizer a kept block is poisoned: a buffer used after
// its release is reported as it would be when freed.
class TOVANDEVKIT_MODULE_LOCAL SampleBlockPool {
public:
    // 8 MiB: sixteen 65536-sample buffers of double, or of float in stereo.
    static constexpr std::size_t DEFAULT_RETAINED_LIMIT = std::size_t{8} << 20;
    static constexpr std::size_t SMALLEST_CLASS = 64;
    static constexpr std::size_t LARGEST_CLASS = std::size_t{4} << 20;
    static constexpr std::size_t BLOCKS_PER_CLASS = 16;

    constexpr explicit SampleBlockPool(std::size_t retainedLimit = DEFAULT_RETAINED_LIMIT) noexcept
        : limit(retainedLimit) {}
    SampleBlockPool(const SampleBlockPool&) = delete;
    SampleBlockPool& operator=(const SampleBlockPool&) = delete;

    // At least bytes of memory aligned for any sample type, of no particular value: a kept block
    // of bytes' class when there is one. Throws std::bad_alloc. Any thread.
    void* take(std::size_t bytes) {
        if (bytes > LARGEST_CLASS) {
            return allocate(bytes);
        }
        const std::size_t index = classOf(bytes);
        for (std::atomic<void*>& slot : slots[index]) {
            if (slot.load(std::memory_order_relaxed) == nullptr) {
                continue;
            }
            void* const block = slot.exchange(nullptr, std::memory_order_acquire);
            if (block != nullptr) {
                retained.fetch_sub(classBytes(index), std::memory_order_relaxed);
                unpoison(block, classBytes(index));
                return block;
            }
        }
        return allocate(classBytes(index));
    }

    // Ends block, which take(bytes) gave (null does nothing): keeps it when the limit and its
    // class have room and the pool is open, frees it otherwise. Any thread.
    void give(void* block, std::size_t bytes) noexcept {
        if (block == nullptr) {
            return;
        }
        if (bytes > LARGEST_CLASS || closed.load(std::memory_order_acquire)) {
            std::free(block);
            return;
        }
        const std::size_t index = classOf(bytes);
        const std::size_t size = classBytes(index);
        if (!reserve(size)) {
            std::free(block);
            return;
        }
        poison(block, size); // before another thread can take it
        for (std::atomic<void*>& slot : slots[index]) {
            void* empty = nullptr;
            if (slot.load(std::memory_order_relaxed) == nullptr &&
                slot.compare_exchange_strong(empty, block, std::memory_order_seq_cst)) {
                // Either close() finds the block in its slot or this sees closed: whichever of
                // the two takes it out frees it.
                if (closed.load(std::memory_order_seq_cst)) {
                    freeKept();
                }
                return;
            }
        }
        retained.fetch_sub(size, std::memory_order_relaxed);
        unpoison(block, size);
        std::free(block);
    }

    // The most bytes kept at once; 0 keeps nothing. A lower limit than what is kept gives every
    // kept block back. Gives that began before it may still keep up to the former limit.
    void setRetainedLimit(std::size_t bytes) noexcept {
        limit.store(bytes, std::memory_order_relaxed);
        if (retained.load(std::memory_order_relaxed) > bytes) {
            freeKept();
        }
    }
    std::size_t retainedLimit() const noexcept { return limit.load(std::memory_order_relaxed); }
    // What the kept blocks count, never above the limit: a block is counted before it is kept
    // and until after it is taken.
    std::size_t retainedBytes() const noexcept { return retained.load(std::memory_order_relaxed); }
    // The bytes of the blocks in the slots, counted one by one: exact only while no thread takes
    // or gives.
    std::size_t countKeptBytes() const noexcept {
        std::size_t bytes = 0;
        for (std::size_t index = 0; index < CLASS_COUNT; ++index) {
            for (const std::atomic<void*>& slot : slots[index]) {
                bytes += slot.load(std::memory_order_relaxed) != nullptr ? classBytes(index) : 0;
            }
        }
        return bytes;
    }

    // Gives every kept block back and keeps none from then on; take() still works, as the
    // allocator. Any thread, any number of times.
    void close() noexcept {
        closed.store(true, std::memory_order_seq_cst);
        freeKept();
    }
    bool isClosed() const noexcept { return closed.load(std::memory_order_acquire); }

    // The size of the blocks that a request of bytes (at most LARGEST_CLASS) takes.
    static constexpr std::size_t blockBytes(std::size_t bytes) noexcept {
        return classBytes(classOf(bytes));
    }

private:
    static constexpr std::size_t CLASS_COUNT = 1 + 4 * 16; // 2^6 to 2^22 bytes
    static_assert(LARGEST_CLASS == SMALLEST_CLASS << 16, "the classes end at LARGEST_CLASS");

    static constexpr unsigned int floorLog2(std::size_t value) noexcept {
#if defined(__GNUC__) || defined(__clang__)
        return 63u - static_cast<unsigned int>(__builtin_clzll(value));
#else
        unsigned int bits = 0;
        while (value >>= 1) {
            ++bits;
        }
        return bits;
#endif
    }
    // 0 for up to 64 bytes; then, for 2^e < bytes <= 2^(e+1), the quarter of that doubling.
    static constexpr std::size_t classOf(std::size_t bytes) noexcept {
        if (bytes <= SMALLEST_CLASS) {
            return 0;
        }
        const unsigned int power = floorLog2(bytes - 1);
        const std::size_t quarter = ((bytes - 1) >> (power - 2)) - 4;
        return 1 + (power - 6) * 4 + quarter;
    }
    static constexpr std::size_t classBytes(std::size_t index) noexcept {
        if (index == 0) {
            return SMALLEST_CLASS;
        }
        const std::size_t power = 6 + (index - 1) / 4;
        return (5 + (index - 1) % 4) << (power - 2);
    }

    static void* allocate(std::size_t bytes) {
        void* const block = std::malloc(bytes);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return block;
    }

    // Counts size into what is kept when the limit has room for it.
    bool reserve(std::size_t size) noexcept {
        std::size_t kept = retained.load(std::memory_order_relaxed);
        do {
            const std::size_t most = limit.load(std::memory_order_relaxed);
            if (size > most || kept > most - size) {
                return false;
            }
        } while (!retained.compare_exchange_weak(kept, kept + size, std::memory_order_relaxed));
        return true;
    }

    void freeKept() noexcept {
        for (std::size_t index = 0; index < CLASS_COUNT; ++index) {
            for (std::atomic<void*>& slot : slots[index]) {
                void* const block = slot.exchange(nullptr, std::memory_order_seq_cst);
                if (block != nullptr) {
                    retained.fetch_sub(classBytes(index), std::memory_order_relaxed);
                    unpoison(block, classBytes(index));
                    std::free(block);
                }
            }
        }
    }

    static void poison(void* block, std::size_t size) noexcept {
#if defined(TOVANDEVKIT_POOL_POISONS)
        ASAN_POISON_MEMORY_REGION(block, size);
#else
        static_cast<void>(block);
        static_cast<void>(size);
#endif
    }
    static void unpoison(void* block, std::size_t size) noexcept {
#if defined(TOVANDEVKIT_POOL_POISONS)
        ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
        static_cast<void>(block);
        static_cast<void>(size);
#endif
    }

    std::atomic<void*> slots[CLASS_COUNT][BLOCKS_PER_CLASS] = {};
    std::atomic<std::size_t> retained{0};
    std::atomic<std::size_t> limit;
    std::atomic<bool> closed{false};
};

} // namespace tovandevkit
