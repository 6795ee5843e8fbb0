#include <bravok/Thread.hpp>

namespace bravok {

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
    thread = std::thread([this] {
        runningId.store(std::this_thread::get_id());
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
