#pragma once

#include "Pace.hpp"
#include "SignalSettings.hpp"

#include <tovandevkit/ISampleBuffer.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSink.hpp>
#include <tovanplugin/device/IPolledOutput.hpp>

#include <mutex>
#include <vector>

namespace tovansamples {

// The signal device's output side: consumes samples at the sample rate and counts them. It takes
// a buffer while fewer than BufferSize samples that it took are still waiting to be consumed, so
// it never runs ahead of the clock by more than one buffer (Pace=fast: it takes every buffer at
// once), until TotalSamples have been taken.
// It reads the samples through the devkit contract and keeps their peak. Threads as SignalInput.
class SignalOutput : public tovanplugin::device::IDataSink,
                     public tovanplugin::device::IPolledOutput {
public:
    struct Totals {
        unsigned long long consumed;
        double peak;
    };

    explicit SignalOutput(tovanplugin::channel::IControl& control);

    void begin(const SignalSettings& settings);
    Totals end();

    bool isDeviceDone() override;
    tovanplugin::device::IPolledOutput* getPolledOutput() override;
    double getPollInterval() override;
    bool isSpaceAvailable() override;
    // Takes and releases the buffer when there is space. A buffer that no devkit module of this
    // contract version made is taken, released and refused with bravok::BkException
    // "tovan:signal:unreadableBuffer": its samples cannot be read. Sends a property event
    // "SamplesConsumed" once per second of signal, and a message and a custom event
    // "tovan.signal.done" when TotalSamples have been taken.
    bool write(tovanplugin::IDataBuffer* buffer) override;

private:
    bool hasSpace() const;
    bool isDone() const;
    void measure(const tovandevkit::ISampleBuffer& samples);

    tovanplugin::channel::IControl& control;
    mutable std::mutex mutex;
    SignalSettings settings = SignalSettings::defaults();
    Pace pace;
    bool running = false;
    unsigned long long consumed = 0;
    unsigned long long nextReport = 0;
    double peak = 0.0;
    std::vector<double> scratch;
};

} // namespace tovansamples
