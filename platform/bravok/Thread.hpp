#pragma once

#include <atomic>
#include <thread>

namespace bravok {

// One operating-system thread that runs run() once per launch.
class Thread {
public:
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Waits for a launched thread to end (a thread that destroys its own object is detached).
    virtual ~Thread();

protected:
    Thread() = default;

    // Starts a new thread that calls run(). A thread of an earlier launch must have been joined.
    void launch();
    // Waits until the launched thread has ended; does nothing when there is none or when called
    // on that thread itself.
    void join();
    bool isOwnThread() const { return std::this_thread::get_id() == runningId.load(); }

    // The thread's work; its result is the thread's success.
    virtual bool run() = 0;

private:
    std::thread thread;
    // Stored by the launched thread itself, so that it can tell itself apart before the launching
    // thread has finished storing `thread`.
    std::atomic<std::thread::id> runningId{};
};

} // namespace bravok
