#pragma once

// Tells ThreadSanitizer about a lock that it cannot see for itself, one built on atomics and a
// shared table of sleep buckets: so that it orders memory through the lock, reports a
// lock-order inversion of such locks (a potential deadlock) instead of letting the program hang,
// and reports a lock destroyed while held. Each call marks a step of taking or giving back the
// lock; the calls compile to nothing in a build without ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
#define VORNIC_SYSTEM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORNIC_SYSTEM_THREAD_SANITIZER 1
#endif
#endif

#if defined(VORNIC_SYSTEM_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace Vornic::System::LockAnnotations {

#if defined(VORNIC_SYSTEM_THREAD_SANITIZER)
// A lock that its holder may take again: ThreadSanitizer counts the takes of the holder.
inline void createdReentrant(void* lock) {
    __tsan_mutex_create(lock, __tsan_mutex_write_reentrant);
}
inline void destroyed(void* lock) { __tsan_mutex_destroy(lock, 0); }
// Between beforeTake and afterTake (and beforeGiveBack and afterGiveBack) ThreadSanitizer
// ignores what the lock's own code does: its atomics and the mutex of a sleep bucket.
inline void beforeTake(void* lock) { __tsan_mutex_pre_lock(lock, 0); }
inline void afterTake(void* lock) { __tsan_mutex_post_lock(lock, 0, 0); }
inline void beforeGiveBack(void* lock) { __tsan_mutex_pre_unlock(lock, 0); }
inline void afterGiveBack(void* lock) { __tsan_mutex_post_unlock(lock, 0); }
#else
inline void createdReentrant(void*) {}
inline void destroyed(void*) {}
inline void beforeTake(void*) {}
inline void afterTake(void*) {}
inline void beforeGiveBack(void*) {}
inline void afterGiveBack(void*) {}
#endif

} // namespace Vornic::System::LockAnnotations
