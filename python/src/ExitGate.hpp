#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovanpython {

// Where every thread that calls the library without the interpreter's lock passes, on its way in
// and on its way back to the lock. Once the interpreter ends, CPython ends any other thread that
// asks for the lock with a forced unwind, which no C++ frame of the package can let pass (the
// process would abort): so from the interpreter's exit on, a thread that comes back for the lock,
// or wants to call the library, stays parked here for good, holding nothing of the library. The
// thread that runs the exit (see close) passes as before. Never destroyed: parked threads still
// sleep while the process ends.
class ExitGate {
public:
    static ExitGate& instance();
    // At import: the interpreter's main thread (threading.main_thread()), which ends the
    // interpreter, and the gate open (an embedding host may start a new interpreter after the
    // last one ended).
    void openFor(unsigned long mainThreadIdent);

    // The interpreter's lock given back: may this thread call the library? false: it must park.
    bool enter();
    // Back from the library: may this thread take the lock again? false: it must park.
    bool leave();
    // The lock taken again: the thread is out.
    void retaken();
    // At the interpreter's exit, with the lock, before close: a thread that calls the library
    // while it holds the lock (a read of frames already queued) asks this first, and from here
    // on passes the gate instead, where it parks. Holding the lock, no such thread is in the
    // library now, and every later one sees the mark.
    void markClosing() { closing.store(true, std::memory_order_release); }
    // Whether the exit has begun; asked with the lock.
    bool isClosing() const { return closing.load(std::memory_order_acquire); }
    // At the interpreter's exit, without the lock: no thread but the caller passes from here on;
    // returns once every thread that was in the library has parked or taken the lock again.
    void close();
    // Never returns; the thread holds nothing of the library and sleeps until the process ends.
    [[noreturn]] static void park();

    // For a forked child, whose only thread is the one that forked: every lock free, nobody in.
    void lockForFork() { mutex.lock(); }
    void unlockInParent() { mutex.unlock(); }
    void resetInChild();

private:
    ExitGate() = default;
    bool passes() const; // under mutex
    void countOut();     // under mutex

    std::mutex mutex;
    std::condition_variable empty;
    bool closed = false;          // guarded by mutex
    std::thread::id closer;       // guarded by mutex: the thread that runs the exit
    unsigned long inside = 0;     // guarded by mutex: threads in the library or on their way back
    unsigned long mainThread = 0; // guarded by mutex
    std::atomic<bool> closing{false};
};

} // namespace tovanpython
