#include "Forks.hpp"

#include "ChannelRegistry.hpp"
#include "ExitGate.hpp"

#include <atomic>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tovanpython {

namespace {

std::atomic<unsigned long> forks{0};

#ifndef _WIN32
// The forking thread holds the interpreter's lock, and no thread waits for it while holding
// either mutex: taking both before the fork cannot block for long.
void beforeFork() {
    ExitGate::instance().lockForFork();
    ChannelRegistry::instance().lockForFork();
}

void inParent() {
    ChannelRegistry::instance().unlockAfterFork();
    ExitGate::instance().unlockInParent();
}

void inChild() {
    forks.fetch_add(1, std::memory_order_relaxed);
    ChannelRegistry::instance().unlockAfterFork();
    ExitGate::instance().resetInChild();
}
#endif

} // namespace

void Forks::watch() {
#ifndef _WIN32
    pthread_atfork(beforeFork, inParent, inChild);
#endif
}

unsigned long Forks::generation() { return forks.load(std::memory_order_relaxed); }

} // namespace tovanpython
