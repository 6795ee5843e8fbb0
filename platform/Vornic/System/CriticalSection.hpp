#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <atomic>
#include <mutex>
#include <thread>
#endif

namespace Vornic::System {

// A re-entrant lock: the thread that holds it may take it again, and it is free once every take
// has been given back. Taken and given back through TLockGuard.
class CriticalSection {
public:
    CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection();

    void enter();
    void leave();

private:
#if defined(_WIN32)
    CRITICAL_SECTION section;
#else
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
    unsigned int depth = 0; // written only by the owner
#endif
};

} // namespace Vornic::System
