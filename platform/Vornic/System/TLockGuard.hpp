#pragma once

namespace Vornic::System {

// Holds a lock for its own lifetime: the constructor waits until it holds the lock, the
// destructor gives it back, also when an exception passes.
template <typename Lock>
class TLockGuard {
public:
    explicit TLockGuard(Lock& lock) : lock(lock) { lock.enter(); }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;
    ~TLockGuard() { lock.leave(); }

private:
    Lock& lock;
};

} // namespace Vornic::System
