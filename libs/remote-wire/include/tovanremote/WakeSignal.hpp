#pragma once

#include <tovanremote/Frames.hpp>

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>

namespace tovanremote {

// Wakes a thread that waits for input on a socket of its own, from any other thread. The waiter
// marks itself waiting before it polls and clears its mark after; a wake() stores its flag before
// it looks at the mark (each side stores its own before it reads the other's): a wake either
// finds the waiter about to poll and sends the signal, an inproc message that ends the poll, or
// the waiter finds the flag and polls without waiting. So only a wake that finds the thread
// waiting pays for the signal, and one that comes while the thread works ends its next wait at
// once.
class WakeSignal {
public:
    // name: the start of the inproc endpoint, made unique by this object's address.
    WakeSignal(zmq::context_t& context, const char* name)
        : reader(context, zmq::socket_type::pull), writer(context, zmq::socket_type::push) {
        std::ostringstream address;
        address << "inproc://" << name << '-' << static_cast<const void*>(this);
        reader.bind(address.str());
        writer.connect(address.str());
        writer.set(zmq::sockopt::sndhwm, 1); // one signal waiting is enough
    }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Any thread.
    void wake() {
        woken.store(true);
        if (!waiting.load()) {
            return;
        }
        std::lock_guard<std::mutex> guard(sendLock);
        zmq::message_t signal(0);
        static_cast<void>(writer.send(signal, zmq::send_flags::dontwait));
    }

    // The waiting thread: polls socket for input for at most timeout, less once woken. The flag
    // is cleared after the poll, before the caller looks for work: a wake that the look misses
    // comes after it and ends the next wait.
    void waitFor(zmq::socket_t& socket, std::chrono::milliseconds timeout) {
        zmq::pollitem_t items[] = {{socket.handle(), 0, ZMQ_POLLIN, 0},
                                   {reader.handle(), 0, ZMQ_POLLIN, 0}};
        waiting.store(true);
        pollFor(items, 2, woken.load() ? std::chrono::milliseconds(0) : timeout);
        waiting.store(false);
        woken.store(false);
        zmq::message_t signal;
        while (reader.recv(signal, zmq::recv_flags::dontwait)) {
        }
    }

private:
    zmq::socket_t reader;
    std::mutex sendLock; // the sending end is used by any thread, one at a time
    zmq::socket_t writer;
    std::atomic<bool> woken{false};
    std::atomic<bool> waiting{false};
};

} // namespace tovanremote
