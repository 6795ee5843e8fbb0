// Linked into every Windows test program. GoogleTest on Windows starts a watcher thread the first
// time a thread of the program uses GoogleTest's per-thread storage, which a test may do only in
// its last steps (its first SCOPED_TRACE). A program that then ends at once exits while that
// thread is still starting, and Wine can kill such a process with a segmentation fault after
// every test has passed (seen about once in 3 500 runs; a small program with a thread started
// just before exit shows the same). This environment uses that storage on the main thread before
// the first test, so the thread starts then, and holds the end of the program until it has had
// time to be running.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A thread given 20 ms before the exit never showed the fault in over 6 000 runs.
constexpr auto THREAD_START_ALLOWANCE = std::chrono::milliseconds(25);

class EarlyWatcherThread : public testing::Environment {
public:
    void SetUp() override {
        SCOPED_TRACE("starting GoogleTest's watcher thread before the first test");
        watcherStarted = std::chrono::steady_clock::now();
    }
    void TearDown() override {
        std::this_thread::sleep_until(watcherStarted + THREAD_START_ALLOWANCE);
    }

private:
    std::chrono::steady_clock::time_point watcherStarted;
};

const testing::Environment* const earlyWatcherThread =
    testing::AddGlobalTestEnvironment(new EarlyWatcherThread);

} // namespace
