#include <bravok/WaitWord.hpp>

namespace bravok {

// The word changes under the mutex, so a sleeper that found it unchanged under the mutex is
// asleep on the condition variable before the ringer can notify.
bool WaitWord::sleepUntil(unsigned int seen, Clock::time_point deadline) noexcept {
    std::unique_lock<std::mutex> guard(mutex);
    return !rung.wait_until(guard, deadline, [this, seen] { return read() != seen; });
}

void WaitWord::sleep(unsigned int seen) noexcept {
    std::unique_lock<std::mutex> guard(mutex);
    rung.wait(guard, [this, seen] { return read() != seen; });
}

void WaitWord::ring() noexcept {
    {
        std::lock_guard<std::mutex> guard(mutex);
        word.fetch_add(1, std::memory_order_seq_cst);
    }
    rung.notify_all();
}

} // namespace bravok
