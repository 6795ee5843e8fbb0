#pragma once

#include "ChannelHandle.hpp"
#include "Unlocked.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace tovanpython {

// A wait gives Python a chance to handle a signal (Ctrl-C) this often.
constexpr double WAIT_SLICE_SECONDS = 0.05;

// Whether a wait with timeout (seconds; None or infinity: no end) ends; the package refuses NaN
// and negative timeouts before they get here, and so does this.
inline bool isEndless(std::optional<double> timeout) {
    if (!timeout) {
        return true;
    }
    if (std::isnan(*timeout) || *timeout < 0.0) {
        throw pybind11::value_error("timeout must be None or a number of seconds, 0 or more");
    }
    return std::isinf(*timeout);
}

// The end of a wait of timeout seconds from now; max() for none.
inline std::chrono::steady_clock::time_point deadlineOf(std::optional<double> timeout) {
    using Clock = std::chrono::steady_clock;
    if (isEndless(timeout)) {
        return Clock::time_point::max();
    }
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(std::min(*timeout, 1e9)));
}

// Waits until deadline in slices without the interpreter's lock, and between slices with it: a
// pending signal raises its exception (KeyboardInterrupt) there, and a wait that close, term or
// the channel's end has ended stops. Called with the interpreter's lock.
template <class Wait>
bool waitUntil(const ChannelHandle& channel, std::chrono::steady_clock::time_point deadline,
               Wait wait) {
    using Clock = std::chrono::steady_clock;
    const bool endless = deadline == Clock::time_point::max();
    for (;;) {
        double slice = WAIT_SLICE_SECONDS;
        if (!endless) {
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            slice = std::max(0.0, std::min(slice, left));
        }
        bool ready = false;
        {
            const Unlocked unlocked;
            ready = wait(slice);
        }
        if (ready) {
            return true;
        }
        if (PyErr_CheckSignals() != 0) {
            throw pybind11::error_already_set();
        }
        if (!channel.isOpen() || (!endless && Clock::now() >= deadline)) {
            return false;
        }
    }
}

template <class Wait>
bool waitInSlices(const ChannelHandle& channel, std::optional<double> timeout, Wait wait) {
    return waitUntil(channel, deadlineOf(timeout), wait);
}

// What a wait answers from the queue alone, as the library's waits do on a stream that is not
// open: after term nothing may ask the device.
inline bool queueMeets(unsigned int count, std::size_t queued, unsigned int limit) {
    return queued >= count || (limit > 0 && queued >= limit);
}

} // namespace tovanpython
