#include <bravok/WaitWord.hpp>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

namespace bravok {

namespace {

static_assert(sizeof(std::atomic<unsigned int>) == sizeof(std::uint32_t) &&
                  std::atomic<unsigned int>::is_always_lock_free,
              "a futex is a 32-bit word");
// The steady clock counts CLOCK_MONOTONIC, the clock of a futex's absolute deadline.
static_assert(WaitWord::Clock::is_steady, "the monotonic clock");

std::uint32_t* futexOf(std::atomic<unsigned int>& word) {
    return reinterpret_cast<std::uint32_t*>(&word);
}

// A refused or interrupted wait returns early, which the caller's look covers. True when the
// deadline had come.
bool futexWait(std::atomic<unsigned int>& word, unsigned int seen, const timespec* deadline) {
    return syscall(SYS_futex, futexOf(word), FUTEX_WAIT_BITSET_PRIVATE, seen, deadline, nullptr,
                   FUTEX_BITSET_MATCH_ANY) != 0 &&
           errno == ETIMEDOUT;
}

} // namespace

bool WaitWord::sleepUntil(unsigned int seen, Clock::time_point deadline) noexcept {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (nanoseconds <= 0) {
        return true;
    }
    timespec at{};
    at.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    at.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return futexWait(word, seen, &at);
}

void WaitWord::sleep(unsigned int seen) noexcept { futexWait(word, seen, nullptr); }

void WaitWord::ring() noexcept {
    word.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, futexOf(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace bravok
