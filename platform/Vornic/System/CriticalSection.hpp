#pragma once

#if !defined(_WIN32)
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
    // Room for the system's CRITICAL_SECTION (a pointer, two LONGs and three pointer-sized
    // fields), so that <windows.h> and its macros stay out of every file that uses a lock. The
    // source file checks the size and alignment against the real type.
    alignas(void*) unsigned char section[4 * sizeof(void*) + 2 * sizeof(long)];
#else
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
    unsigned int depth = 0; // written only by the owner
#endif
};

} // namespace Vornic::System
