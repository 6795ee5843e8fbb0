#pragma once

#include "SerialSettings.hpp"
#include "stream/StreamSession.hpp"
#include "stream/StreamSides.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>

namespace tovansamples {

// A serial port as a device: polled input reads the port, polled output writes it, framed as
// raw samples or as lines of numbers, as the TCP device (SerialSettings gives the options;
// stream::StreamSession the messages, in the area "tovan:serial"). open opens and sets up the
// port and throws when it cannot ("tovan:serial:couldNotOpenPort",
// "tovan:serial:couldNotConfigurePort") or when software flow control would eat raw samples
// (FlowControl=xonxoff with Framing=raw: "tovan:serial:badOptionValue"); a setting that the port
// accepts but does not apply is a warning "tovan:serial:settingNotTaken". A port that hangs up ends
// the device both ways. close sends property events "SamplesReceived", "SamplesSent",
// "MalformedLines" and "DroppedBytes" and a message "tovan:serial:closed". init, open, close and
// term run on the client's thread.
class SerialDevice final : public tovanplugin::device::IDevice {
public:
    explicit SerialDevice(tovanplugin::channel::IControl& control);

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override;
    tovanplugin::device::IDataSink* getDataSink() override;

private:
    ~SerialDevice() override = default; // ended by term() only

    tovanplugin::channel::IControl& control;
    SerialSettings settings = SerialSettings::defaults();
    stream::StreamSession session;
    stream::StreamInput input;
    stream::StreamOutput output;
    bool opened = false;
};

} // namespace tovansamples
