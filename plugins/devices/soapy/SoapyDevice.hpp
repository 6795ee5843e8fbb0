#pragma once

#include "SoapyReceiver.hpp"
#include "SoapySettings.hpp"
#include "SoapyTransmitter.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>

namespace SoapySDR {
class Device;
} // namespace SoapySDR

namespace tovansamples {

// A tovancore device over any SoapySDR device. init makes the SoapySDR device that Args names,
// applies the tuning options that were given (SoapySettings) and reports, as custom properties,
// the device's driver, hardware, its tuning as it now stands and what it offers on the chosen
// channel ("Offers.Formats", "Offers.Antennas", "Offers.Gains", "Offers.SampleRates",
// "Offers.Settings") and what its buffers will be ("Channels", 2 for I/Q pairs, and "SampleFormat",
// where a stream format can be chosen). open tunes again with its own options, sets up and
// activates the streams that Direction names, in the chosen format, and starts their threads: input
// is pushed, output pulled (SoapyReceiver, SoapyTransmitter), so both of the channel's streams must
// be asynchronous. close stops the threads and closes the streams, then sends property events
// "SamplesReceived", "SamplesSent", "Overflows" and "Underflows" (in frames and times) and a
// message "tovan:soapy:closed". Every error of SoapySDR becomes bravok::BkException
// "tovan:soapy:deviceError" naming what failed; a device that matches nothing,
// "tovan:soapy:noDevice". init, open, close and term run on the client's thread.
class SoapyDevice : public tovanplugin::device::IDevice {
public:
    explicit SoapyDevice(tovanplugin::channel::IControl& control);

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    // Closes first, also when the channel was not closed, then lets the SoapySDR device go.
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override { return &receiver; }
    tovanplugin::device::IDataSink* getDataSink() override { return &transmitter; }

private:
    ~SoapyDevice() override; // ended by term() only

    void makeDevice();
    void releaseDevice();
    void tune(int direction);
    // The stream format of that direction, as open chooses it.
    const StreamFormat& formatFor(int direction) const;
    void startStreams();
    void report(tovanplugin::device::PropertyList& customProperties) const;
    int primaryDirection() const;

    tovanplugin::channel::IControl& control;
    SoapySettings settings = SoapySettings::defaults();
    SoapySDR::Device* device = nullptr;
    std::string deviceArgs;
    SoapyReceiver receiver;
    SoapyTransmitter transmitter;
    bool opened = false;
};

} // namespace tovansamples
