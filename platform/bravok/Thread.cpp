#include <bravok/Thread.hpp>

#include <bravok/ThreadTimers.hpp>

#include <system_error>

namespace bravok {

namespace {
// Counted down by each launch; the launch that finds 1 fails. 0: none fails.
std::atomic<int> launchesBeforeFailure{0};
} // namespace

void failThreadLaunch(int launchNumber) { launchesBeforeFailure.store(launchNumber); }

Thread::~Thread() {
    if (!thread.joinable()) {
        return;
    }
    if (isOwnThread()) {
        thread.detach();
    } else {
        thread.join();
    }
}

void Thread::launch() {
    int pending = launchesBeforeFailure.load();
    while (pending > 0 && !launchesBeforeFailure.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending == 1) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread creation made to fail");
    }
    thread = std::thread([this] {
        runningId.store(std::this_thread::get_id());
        // The cycle threads' waits are as short as a device's poll interval (CycleThread).
        usePreciseTimers();
        run();
    });
}

void Thread::join() {
    if (thread.joinable() && !isOwnThread()) {
        thread.join();
        runningId.store(std::thread::id());
    }
}

} // namespace bravok
