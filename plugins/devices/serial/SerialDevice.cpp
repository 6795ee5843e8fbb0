/*
 * Runs a serial port as a device by joining three parts: settings merged from the options, a
 * connector that opens the port, and a session that the input and output sides share. init only
 * stores settings; open checks them, opens the port and begins the session; close finishes the
 * session, and term closes if needed and then deletes the device.
 */
#include "SerialDevice.hpp"

#include "SerialConnector.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <memory>

namespace tovansamples {

using tovandevkit::MessageRecord;
using tovandevkit::PropertyRecord;

SerialDevice::SerialDevice(tovanplugin::channel::IControl& control)
    : control(control), session("tovan:serial"), input(session, control), output(session, control) {
}

void SerialDevice::init(const tovanplugin::device::PropertyList& options,
                        tovanplugin::device::PropertyList& customProperties) {
    settings = settings.withOptions(options);
    settings.report(customProperties);
}

void SerialDevice::open(const tovanplugin::device::PropertyList& options) {
    // A second open without a close between is ignored, its options included.
    if (opened) {
        return;
    }
    // Options given here are laid over those of init in a copy, stored only once the port is open.
    const SerialSettings changed = settings.withOptions(options);
    if (changed.portPath.empty()) {
        throw bravok::BkException("tovan:serial:badOptionValue",
                                  "The option 'Port' must name the serial port to open.");
    }
    if (changed.flowControl == "xonxoff" && changed.framing == "raw") {
        // The port would take the XON and XOFF bytes out of the samples, and stop for them.
        throw bravok::BkException(
            "tovan:serial:badOptionValue",
            "FlowControl=xonxoff cannot carry Framing=raw: the bytes 0x11 and 0x13 of the "
            "samples would be taken for flow control; use rtscts or none, or Framing=lines.");
    }
    // The port is opened here. A throw leaves settings and opened unchanged, so open can be tried
    // again.
    auto connector = std::make_unique<SerialConnector>(changed.portSettings());
    // Asked now, as the connector moves into the session below.
    const std::string notTaken = connector->settingsNotTaken();
    settings = changed;
    session.begin(settings, std::move(connector));
    opened = true;
    control.sendMessageEvent(
        new MessageRecord("info", "tovan:serial:opened",
                          "Opened " + settings.portPath + " at " + settings.describePort() + "."));
    if (!notTaken.empty()) {
        control.sendMessageEvent(new MessageRecord(
            "warning", "tovan:serial:settingNotTaken",
            "The port " + settings.portPath + " runs without these settings: " + notTaken + "."));
    }
}

void SerialDevice::close() {
    // Makes a repeated close, or the one in term, do nothing.
    if (!opened) {
        return;
    }
    opened = false;
    // The session's closing events are gathered first and sent to the control after finish has
    // returned.
    EventBatch events;
    session.finish(events);
    events.sendTo(control);
}

void SerialDevice::term() {
    close(); // when the client never closed: the port ends before the device
    // Must stay last: no member may be touched after it.
    delete this;
}

tovanplugin::device::IDataSource* SerialDevice::getDataSource() { return &input; }

tovanplugin::device::IDataSink* SerialDevice::getDataSink() { return &output; }

} // namespace tovansamples
