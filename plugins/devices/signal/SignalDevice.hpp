#pragma once

#include "SignalInput.hpp"
#include "SignalOutput.hpp"
#include "SignalSettings.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>

namespace tovansamples {

// The simulated signal device: polled input that produces a waveform and polled output that
// consumes samples, both paced by the clock at SampleRate, or with Pace=fast by the host alone
// (the buffers' times still follow SampleRate from open). Options (SignalSettings::options()) are
// read at init and at open; init reports the settings as custom properties. open sends a message
// "tovan:signal:opened"; close sends property events "SamplesProduced", "SamplesConsumed" and
// "OutputPeak" with the totals of the session, and a message "tovan:signal:closed". The device's
// own operations run on the client's thread; the channel opens the device before its pumps start
// and closes it after they stopped.
class SignalDevice : public tovanplugin::device::IDevice {
public:
    explicit SignalDevice(tovanplugin::channel::IControl& control);

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override;
    tovanplugin::device::IDataSink* getDataSink() override;

private:
    ~SignalDevice() override = default; // ended by term() only

    tovanplugin::channel::IControl& control;
    SignalSettings settings = SignalSettings::defaults();
    SignalInput input;
    SignalOutput output;
    bool opened = false;
};

} // namespace tovansamples
