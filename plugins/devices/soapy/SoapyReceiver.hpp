#pragma once

#include "StreamFormat.hpp"

#include <tovandevkit/SampleDescription.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSource.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace SoapySDR {
class Device;
class Stream;
} // namespace SoapySDR

namespace tovansamples {

// The device's input side, pushed: between begin and end its own thread reads the SoapySDR
// stream with a timeout and puts each read, as one devkit buffer of the stream's format, into the
// channel's data sink; a complex format's buffers are marked as I/Q pairs. A buffer's first-sample
// time is the device's (SOAPY_SDR_HAS_TIME) or the host's monotonic clock at the read, less the
// frames' duration; an overflow marks a gap of unknown size and an overflow on the next buffer, and
// samples the full input stream refused a gap of their count lost by the host's queue. A timeout is
// no error; any other error of the stream sends an error message and ends the input (isDeviceDone).
// Warnings of one kind are sent at most once a second, with their count.
class SoapyReceiver : public tovanplugin::device::IDataSource {
public:
    struct Totals {
        unsigned long long frames = 0;
        unsigned long long overflows = 0;
    };

    explicit SoapyReceiver(tovanplugin::channel::IControl& control) : control(control) {}
    ~SoapyReceiver() override;
    SoapyReceiver(const SoapyReceiver&) = delete;
    SoapyReceiver& operator=(const SoapyReceiver&) = delete;

    // Sets up and activates the stream of channel in format and starts the thread; rate is the
    // device's sample rate. Client's thread, with the thread stopped.
    void begin(SoapySDR::Device& device, std::size_t channel, const StreamFormat& format,
               double rate, std::size_t bufferFrames);
    // Says the input is done without a stream (the device opened for output only).
    void beginWithoutStream() { done = true; }
    // Stops the thread, then deactivates and closes the stream. Client's thread.
    Totals end();

    bool isDeviceDone() override { return done; }
    tovanplugin::device::IPolledInput* getPolledInput() override { return nullptr; }

private:
    void loop();
    void deliver(std::size_t frames, int flags, long long timeNs);
    void noteOverflow();
    void fail(int code);
    std::int64_t firstSampleTime(std::size_t frames, int flags, long long timeNs,
                                 tovandevkit::SampleClock& clock) const;

    tovanplugin::channel::IControl& control;
    SoapySDR::Device* device = nullptr;
    SoapySDR::Stream* stream = nullptr;
    const StreamFormat* format = nullptr;
    double rate = 0.0;
    std::vector<unsigned char> scratch;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
    // The thread's own, read by end() after the join.
    bool overflowPending = false;
    std::uint64_t queueLoss = 0;
    unsigned long long unreportedOverflows = 0;
    std::chrono::steady_clock::time_point lastOverflowReport{};
    Totals totals;
};

} // namespace tovansamples
