#pragma once

#include "Pace.hpp"
#include "SignalSettings.hpp"
#include "Waveform.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSource.hpp>
#include <tovanplugin/device/IPolledInput.hpp>

#include <memory>
#include <mutex>

namespace tovansamples {

// The signal device's input side: a buffer of the waveform becomes available each time the clock
// has moved on by BufferSize samples (Pace=fast: at once, whenever the reader asks), until
// TotalSamples have been produced; it is done once its reader has come back after the last buffer.
// The polled operations run on the input pump's thread (asynchronous stream) or on the client's
// thread (synchronous stream); begin() and end() on the client's thread while no pump runs. The
// lock guards the counters against an isDeviceDone() from another thread.
class SignalInput : public tovanplugin::device::IDataSource,
                    public tovanplugin::device::IPolledInput {
public:
    explicit SignalInput(tovanplugin::channel::IControl& control);

    void begin(const SignalSettings& settings);
    // Stops producing; returns the samples produced since begin().
    unsigned long long end();

    bool isDeviceDone() override;
    tovanplugin::device::IPolledInput* getPolledInput() override;
    double getPollInterval() override;
    bool isDataAvailable() override;
    // Sends a property event "SamplesProduced" once per second of signal, and a message and a
    // custom event "tovan.signal.done" with the last buffer.
    tovanplugin::IDataBuffer* read() override;

private:
    unsigned int nextBufferSize() const;
    bool isAvailable() const;
    bool isExhausted() const;
    void noteReaderCameBack();
    bool isDone() const;

    tovanplugin::channel::IControl& control;
    mutable std::mutex mutex;
    SignalSettings settings = SignalSettings::defaults();
    std::unique_ptr<Waveform> waveform;
    Pace pace;
    bool running = false;
    unsigned long long produced = 0;
    unsigned long long nextReport = 0;
    // Set by the first poll after the last buffer: only then is the device done.
    bool readerCameBack = false;
};

} // namespace tovansamples
