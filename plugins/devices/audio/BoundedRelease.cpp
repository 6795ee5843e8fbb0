/*
 * Runs work on a new thread and waits on a condition variable until that thread sets done or the
 * time is up. The flag, its mutex and the condition sit in one block that both threads share, so
 * whichever leaves last frees it.
 */
#include "BoundedRelease.hpp"

#include "KeptLoaded.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tovansamples {

namespace {

struct Finish {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

} // namespace

bool BoundedRelease::run(std::function<void()> work, double seconds) {
    const auto finish = std::make_shared<Finish>();
    std::thread releasing([finish, work = std::move(work)]() mutable {
        work();
        work = nullptr; // what it held goes here, on this thread
        std::lock_guard<std::mutex> guard(finish->mutex);
        finish->done = true;
        finish->finished.notify_all();
    });
    std::unique_lock<std::mutex> guard(finish->mutex);
    // The predicate covers work that finished before the wait began, as well as spurious wakeups.
    const bool done = finish->finished.wait_for(guard, std::chrono::duration<double>(seconds),
                                                [&] { return finish->done; });
    guard.unlock();
    if (done) {
        releasing.join();
        return true;
    }
    // Pinned before the detach, since the thread still has this module's code to return through.
    keepThisModuleLoaded();
    releasing.detach();
    return false;
}

} // namespace tovansamples
