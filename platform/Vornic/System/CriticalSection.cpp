#include <Vornic/System/CriticalSection.hpp>

namespace Vornic::System {

#if defined(_WIN32)

CriticalSection::CriticalSection() { InitializeCriticalSection(&section); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(&section); }
void CriticalSection::enter() { EnterCriticalSection(&section); }
void CriticalSection::leave() { LeaveCriticalSection(&section); }

#else

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;

void CriticalSection::enter() {
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread can have stored its own id, so a match means it holds the lock already.
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    mutex.lock();
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

void CriticalSection::leave() {
    if (--depth == 0) {
        owner.store(std::thread::id(), std::memory_order_relaxed);
        mutex.unlock();
    }
}

#endif

} // namespace Vornic::System
