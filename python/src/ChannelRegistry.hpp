#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace tovanpython {

class ChannelHandle;

// Every channel of the process that is still alive, so that the interpreter's exit can end the
// ones that no Python object will ever drop: those held by a daemon thread's frame, which
// CPython never frees. Never destroyed, as the ExitGate.
class ChannelRegistry {
public:
    static ChannelRegistry& instance();

    void add(const std::shared_ptr<ChannelHandle>& channel);
    // At the interpreter's exit, without its lock, once the ExitGate is closed (no other thread
    // is in the library): closes and terms every channel still alive; errors are dropped.
    void endAll();

    // For a forked child (see Forks): the mutex free in both processes.
    void lockForFork() { mutex.lock(); }
    void unlockAfterFork() { mutex.unlock(); }

private:
    ChannelRegistry() = default;

    std::mutex mutex;
    std::vector<std::weak_ptr<ChannelHandle>> channels; // guarded by mutex
};

} // namespace tovanpython
