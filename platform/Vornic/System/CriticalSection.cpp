#include <Vornic/System/CriticalSection.hpp>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <new>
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
