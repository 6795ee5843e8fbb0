#pragma once

#include "UdpSession.hpp"
#include "UdpSettings.hpp"
#include "UdpSides.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>

namespace tovansamples {

// A UDP socket as a device: polled input hands out one buffer a datagram received on Bind,
// polled output sends one datagram a buffer to Peer, or to whoever sent the last datagram
// (UdpSettings gives the options, UdpSession the messages). open binds the socket and sends a
// property event "LocalPort" (the port the system chose for port 0). close sends property
// events "DatagramsReceived", "SamplesReceived", "DatagramsLost", "DatagramsLate",
// "PeerRestarts", "DatagramsSent", "SamplesSent" and "DroppedBytes" and a message
// "tovan:udp:closed". init, open, close and term run on the client's thread.
class UdpDevice final : public tovanplugin::device::IDevice {
public:
    explicit UdpDevice(tovanplugin::channel::IControl& control);

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override;
    tovanplugin::device::IDataSink* getDataSink() override;

private:
    ~UdpDevice() override = default; // ended by term() only

    tovanplugin::channel::IControl& control;
    UdpSettings settings = UdpSettings::defaults();
    UdpSession session;
    UdpInput input;
    UdpOutput output;
    bool opened = false;
};

} // namespace tovansamples
