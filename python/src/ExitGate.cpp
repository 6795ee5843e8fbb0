#include "ExitGate.hpp"

#include <Python.h>

#include <chrono>

namespace tovanpython {

namespace {

// CPython ends the interpreter on its main thread; any other thread that asks for the lock then
// is ended by it. This covers an exit that did not run the package's exit handler.
bool interpreterEnding() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

} // namespace

ExitGate& ExitGate::instance() {
    // Deliberately never destroyed: parked threads use nothing of it, but a thread on its way in
    // may still look while the process ends.
    static ExitGate* const gate = new ExitGate;
    return *gate;
}

void ExitGate::openFor(unsigned long mainThreadIdent) {
    const std::lock_guard<std::mutex> guard(mutex);
    mainThread = mainThreadIdent;
    closed = false;
    closing.store(false, std::memory_order_release);
}

bool ExitGate::passes() const {
    if (closed) {
        return std::this_thread::get_id() == closer;
    }
    return !interpreterEnding() || PyThread_get_thread_ident() == mainThread;
}

bool ExitGate::enter() {
    const std::lock_guard<std::mutex> guard(mutex);
    if (!passes()) {
        return false;
    }
    ++inside;
    return true;
}

bool ExitGate::leave() {
    const std::lock_guard<std::mutex> guard(mutex);
    if (passes()) {
        return true;
    }
    countOut();
    return false;
}

void ExitGate::retaken() {
    const std::lock_guard<std::mutex> guard(mutex);
    countOut();
}

void ExitGate::countOut() {
    if (--inside == 0) {
        empty.notify_all();
    }
}

void ExitGate::close() {
    std::unique_lock<std::mutex> guard(mutex);
    closed = true;
    closer = std::this_thread::get_id();
    empty.wait(guard, [this] { return inside == 0; });
}

void ExitGate::park() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(24));
    }
}

void ExitGate::resetInChild() {
    inside = 0;
    mutex.unlock();
}

} // namespace tovanpython
