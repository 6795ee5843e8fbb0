#pragma once

#include "BenchExport.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tovanplugin::channel {
class IDataSink;
}

namespace tovanbench {

// What the next bench device is made of. The bench program fills it before it builds a channel;
// the device module copies it when its factory runs.
struct DeviceSettings {
    enum class Input { NONE, PUSHED, POLLED, BY_PROGRAM, ON_DEMAND };
    enum class Output { NONE, DRAINED, POLLED };

    // PUSHED: a device thread writes buffers into the input stream as fast as it accepts them.
    // POLLED: the input pump polls; data is there while Probe::inputPending is set.
    // BY_PROGRAM: the program writes into the input stream itself, through Probe::inputSink.
    // ON_DEMAND: a device thread writes one buffer into the input stream for each
    // Probe::inputRequests, WRITE_DELAY after it saw the request, stamped just before the write.
    Input input = Input::NONE;
    // DRAINED: a device thread takes every buffer out of the output stream as soon as it is there.
    // POLLED: the output pump polls; there is always space, and every write is stamped.
    Output output = Output::NONE;
    double inputPollInterval = 0.1;
    double outputPollInterval = 0.1;
};

// Shared between the bench program and the device, on any thread.
struct Probe {
    // Set by the program: one buffer of input is waiting; the polled input's read() takes it.
    std::atomic<bool> inputPending{false};
    // The input stream's device side, published by the device's open() for BY_PROGRAM.
    std::atomic<tovanplugin::channel::IDataSink*> inputSink{nullptr};
    // Counted by the polled input's isDataAvailable().
    std::atomic<std::uint64_t> inputPolls{0};
    // Stamped by the polled output's write(), the stamp first, then the count.
    std::atomic<std::int64_t> lastOutputWriteNanoseconds{0};
    std::atomic<std::uint64_t> outputWrites{0};
    // Counted up by the program for each buffer an ON_DEMAND input is to write; the device stamps
    // lastInputWriteNanoseconds just before it writes one.
    std::atomic<std::uint64_t> inputRequests{0};
    std::atomic<std::int64_t> lastInputWriteNanoseconds{0};
};

// How long an ON_DEMAND input waits after a request before it writes: long enough for the
// client to be asleep in its wait by then.
constexpr auto WRITE_DELAY = std::chrono::microseconds(300);

TOVAN_BENCH_API DeviceSettings& deviceSettings();
TOVAN_BENCH_API Probe& probe();

// Monotonic time, the same clock in the program and in the modules.
inline std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace tovanbench
