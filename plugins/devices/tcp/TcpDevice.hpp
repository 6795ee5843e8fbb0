#pragma once

#include "TcpSettings.hpp"
#include "stream/StreamSession.hpp"
#include "stream/StreamSides.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>

namespace tovansamples {

// A TCP socket as a device: polled input reads the socket, polled output writes it, framed as
// raw samples or as lines of numbers (TcpSettings gives the options; stream::StreamSession the
// messages). open resolves the host and starts to connect (Mode=connect) or listens
// (Mode=listen; a property event "LocalPort" gives the port, also the one chosen for Port=0);
// the connection then stands up, fails or is accepted on the pumps' polls, never by waiting
// (isDataAvailable waits at most PollInterval for data, without the device's lock).
// When the peer closes or resets the connection, or it cannot be made, the device tries again
// up to Reconnect times, pausing 0.1 s, doubling up to 5 s; then it is done both ways. A
// connection that lasted 10 s gives all the tries back (they count one outage's tries). In
// listen mode a try is the wait for the next peer, and one peer is served at a time: one that
// connects while another is linked is reset (a warning "tovan:tcp:peerTurnedAway"); once the
// device is done it listens no more. A host name is tried at each of its addresses in turn. close
// ends the connection at once and sends property events "SamplesReceived", "SamplesSent",
// "MalformedLines" and "DroppedBytes" and a message "tovan:tcp:closed". init, open, close and
// term run on the client's thread.
class TcpDevice final : public tovanplugin::device::IDevice {
public:
    explicit TcpDevice(tovanplugin::channel::IControl& control);

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override;
    tovanplugin::device::IDataSink* getDataSink() override;

private:
    ~TcpDevice() override = default; // ended by term() only

    tovanplugin::channel::IControl& control;
    TcpSettings settings = TcpSettings::defaults();
    stream::StreamSession session;
    stream::StreamInput input;
    stream::StreamOutput output;
    bool opened = false;
};

} // namespace tovansamples
