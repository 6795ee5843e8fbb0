#pragma once

#include <atomic>
#include <thread>

namespace bravok {

// For the internal tests, which must see how a failed thread creation is handled: the
// launchNumber-th Thread::launch() from now (1 = the next) throws std::system_error, as creating
// the thread would; 0 switches this off. Not exported.
void failThreadLaunch(int launchNumber);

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
    // Throws std::system_error when no thread can be created; nothing has been started then.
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
