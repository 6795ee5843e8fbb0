#pragma once

#include <zmq.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tovanremote {

// Wakes a thread that waits for input on a socket of its own, from any other thread. The waiter
// marks itself waiting before it looks for input and clears its mark after; a wake() stores its
// flag before it looks at the mark (each side stores its own before it reads the other's): a wake
// either finds the waiter about to wait and signals an eventfd that ends the wait, or the waiter
// finds the flag and does not wait. So only a wake that finds the thread waiting pays for the
// signal (one write), and one that comes while the thread works ends its next wait at once.
//
// The waiter polls the socket's ZMQ_FD beside the eventfd with one poll call, after it has asked
// the socket (ZMQ_EVENTS) whether input is there already: ZeroMQ signals its descriptor only for
// what arrives after the last time the socket looked, so whatever the thread did on the socket
// since its last receive (a send may have taken the notice of new input) is looked at first.
class WakeSignal {
public:
    // Throws std::runtime_error when the system gives no eventfd.
    WakeSignal() : signal(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (signal < 0) {
            throw std::runtime_error("no eventfd for the wake-up of a thread");
        }
    }
    ~WakeSignal() { ::close(signal); }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Any thread.
    void wake() {
        woken.store(true);
        if (!waiting.load()) {
            return;
        }
        const std::uint64_t one = 1;
        // A full counter (never, at one a wake) or an interruption still leaves it readable.
        static_cast<void>(::write(signal, &one, sizeof(one)));
    }

    // The waiting thread: waits for input on socket for at most timeout, less once woken; a
    // signal that interrupts the wait ends it early. The flag is cleared after the wait, before
    // the caller looks for work: a wake that the look misses comes after it and ends the next
    // wait.
    void waitFor(zmq::socket_t& socket, std::chrono::milliseconds timeout) {
        waiting.store(true);
        if (!woken.load() && !hasInput(socket)) {
            pollfd items[] = {{socket.get(zmq::sockopt::fd), POLLIN, 0}, {signal, POLLIN, 0}};
            const int ready = ::poll(items, 2, static_cast<int>(timeout.count()));
            if (ready > 0 && (items[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                static_cast<void>(::read(signal, &count, sizeof(count)));
            }
        }
        waiting.store(false);
        woken.store(false);
    }

private:
    // Whether a message waits on the socket; also true when the question was interrupted, so
    // that the caller looks.
    static bool hasInput(zmq::socket_t& socket) {
        try {
            return (socket.get(zmq::sockopt::events) & ZMQ_POLLIN) != 0;
        } catch (const zmq::error_t&) {
            return true;
        }
    }

    const int signal;
    std::atomic<bool> woken{false};
    std::atomic<bool> waiting{false};
};

} // namespace tovanremote
