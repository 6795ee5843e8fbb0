#pragma once

#include "RemoteLink.hpp"
#include "RemoteSettings.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>
#include <tovanplugin/device/IStreamNotices.hpp>

#include <atomic>
#include <memory>

namespace tovansamples {

// A device that lives on another machine, served there by tovan-serve: the remote device's
// lifecycle, events and data, through a RemoteLink. Options: Url (tcp://HOST:PORT) and Device
// (its name on the server), required; ConnectTimeout, RequestTimeout and Heartbeat (seconds);
// Window (input buffers on the way at once); ServerKey and ClientKey (files of CURVE keys: the
// server's public key, this client's secret key). Every other option is the remote device's and
// travels to it as text; its custom properties come back the same way. Input is pushed by the
// link's thread, so the input stream must be asynchronous. With a library that sends stream
// notices, output is pushed too: the link's thread takes it from the channel's data source when
// told of a write, so the output stream must be asynchronous as well; with a library that sends
// none, output is polled by the output pump (either kind of stream). A direction the remote
// device lacks is done from init on. After the link has failed (an
// error message event) both directions are done, and close and term return at once. init, open,
// close and term run on the client's thread and each waits at most its timeout.
class RemoteDevice : public tovanplugin::device::IDevice,
                     private tovanplugin::device::IDataSource,
                     private tovanplugin::device::IDataSink,
                     private tovanplugin::device::IStreamNotices {
public:
    explicit RemoteDevice(tovanplugin::channel::IControl& control);

    // The module's "getStreamNotices": the device's notices when version is the one it knows,
    // else null. Called by the channel on the client's thread, before it asks for the sides.
    tovanplugin::device::IStreamNotices* offerStreamNotices(unsigned int version);

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override;
    tovanplugin::device::IDataSink* getDataSink() override;

private:
    ~RemoteDevice() override = default; // ended by term() only

    // Input (IDataSource): done as the link says; pushed, never polled.
    bool isDeviceDone() override;
    tovanplugin::device::IPolledInput* getPolledInput() override;
    tovanplugin::device::IPolledOutput* getPolledOutput() override;

    // Notices: on any client thread, or on the link's inside its calls into the channel. Each
    // wakes the link's thread; before init and from term on there is no link to wake.
    void outputWritten() override;
    void inputSpaceFreed() override;

    // The output side, polled only when no notices are sent: the output pump is woken by the
    // client's write, so a buffer leaves at once, and only while the server has granted credit
    // (the link says how often to ask again without it).
    struct OutputSide : tovanplugin::device::IDataSink, tovanplugin::device::IPolledOutput {
        explicit OutputSide(RemoteDevice& device) : device(device) {}
        bool isDeviceDone() override;
        tovanplugin::device::IPolledOutput* getPolledOutput() override;
        double getPollInterval() override;
        bool isSpaceAvailable() override;
        bool write(tovanplugin::IDataBuffer* buffer) override;
        RemoteDevice& device;
    };

    tovanplugin::channel::IControl& control;
    RemoteSettings settings;
    OutputSide outputSide{*this};
    // Set by offerStreamNotices, before the channel asks whether the output is polled.
    bool noticesOffered = false;
    std::unique_ptr<RemoteLink> link;
    // The link that notices wake, published once made: a notice may run on another client
    // thread while init makes it. Cleared before term ends the link (no notice runs by then).
    std::atomic<RemoteLink*> noticed{nullptr};
};

} // namespace tovansamples
