#include "TcpDevice.hpp"

#include "TcpConnector.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <memory>

namespace tovansamples {

using tovandevkit::MessageRecord;
using tovandevkit::PropertyRecord;

TcpDevice::TcpDevice(tovanplugin::channel::IControl& control)
    : control(control), session("tovan:tcp"), input(session, control), output(session, control) {}

void TcpDevice::init(const tovanplugin::device::PropertyList& options,
                     tovanplugin::device::PropertyList& customProperties) {
    settings = settings.withOptions(options);
    settings.report(customProperties);
}

void TcpDevice::open(const tovanplugin::device::PropertyList& options) {
    if (opened) {
        return;
    }
    const TcpSettings changed = settings.withOptions(options);
    const bool listening = changed.mode == "listen";
    if (!listening && changed.port == 0) {
        throw bravok::BkException("tovan:tcp:badOptionValue",
                                  "The option 'Port' must be from 1 to 65535 to connect.");
    }
    auto connector = std::make_unique<TcpConnector>(
        listening ? TcpConnector::Mode::LISTEN : TcpConnector::Mode::CONNECT, changed.host,
        static_cast<unsigned int>(changed.port), changed.connectTimeout);
    const unsigned int localPort = connector->listeningPort();
    const std::string target = connector->target();
    settings = changed;
    session.begin(settings, std::move(connector));
    opened = true;
    if (listening) {
        control.sendPropertyEvent(PropertyRecord::integer("LocalPort", localPort));
    }
    control.sendMessageEvent(
        new MessageRecord("info", "tovan:tcp:opened",
                          (listening ? "Waiting for " : "Connecting to ") + target + "."));
}

void TcpDevice::close() {
    if (!opened) {
        return;
    }
    opened = false;
    EventBatch events;
    session.finish(events);
    events.sendTo(control);
}

void TcpDevice::term() {
    close(); // when the client never closed: the socket ends before the device
    delete this;
}

tovanplugin::device::IDataSource* TcpDevice::getDataSource() { return &input; }

tovanplugin::device::IDataSink* TcpDevice::getDataSink() { return &output; }

} // namespace tovansamples
