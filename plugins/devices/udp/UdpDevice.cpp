/*
 * Joins one session to the host's device interface: input and output work on the same UdpSession,
 * while this class handles options, opening, closing and the events about them. Options from init
 * are the base for those of open, and the session starts with the merged result. Closing collects
 * the session's totals into a batch and sends it as property events followed by a message.
 */
#include "UdpDevice.hpp"

#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/PropertyRecord.hpp>

namespace tovansamples {

using tovandevkit::MessageRecord;
using tovandevkit::PropertyRecord;

// The session is declared before both sides, so it is built before them and destroyed after them.
UdpDevice::UdpDevice(tovanplugin::channel::IControl& control)
    : control(control), input(session, control), output(session, control) {}

void UdpDevice::init(const tovanplugin::device::PropertyList& options,
                     tovanplugin::device::PropertyList& customProperties) {
    settings = settings.withOptions(options);
    settings.report(customProperties);
}

void UdpDevice::open(const tovanplugin::device::PropertyList& options) {
    if (opened) {
        return;
    }
    // begin may throw, so settings and opened change only after it returns: a failed open leaves
    // the device closed with its former settings.
    const UdpSettings changed = settings.withOptions(options);
    const unsigned int localPort = session.begin(changed);
    settings = changed;
    opened = true;
    control.sendPropertyEvent(PropertyRecord::integer("LocalPort", localPort));
    control.sendMessageEvent(new MessageRecord(
        "info", "tovan:udp:opened",
        "Receiving on port " + std::to_string(localPort) + ", sending to " +
            (settings.peer.empty() ? std::string("the last sender") : settings.peer) + "."));
}

void UdpDevice::close() {
    if (!opened) {
        return;
    }
    opened = false;
    EventBatch events;
    const UdpSession::Totals totals = session.end(events);
    events.add(PropertyRecord::integer("DatagramsReceived", totals.datagramsReceived));
    events.add(PropertyRecord::integer("SamplesReceived", totals.samplesReceived));
    events.add(PropertyRecord::integer("DatagramsLost", totals.datagramsLost));
    events.add(PropertyRecord::integer("DatagramsLate", totals.datagramsLate));
    events.add(PropertyRecord::integer("PeerRestarts", totals.peerRestarts));
    events.add(PropertyRecord::integer("DatagramsSent", totals.datagramsSent));
    events.add(PropertyRecord::integer("SamplesSent", totals.samplesSent));
    events.add(PropertyRecord::integer("DroppedBytes", totals.droppedBytes));
    events.add(new MessageRecord("info", "tovan:udp:closed",
                                 "Closed after receiving " +
                                     std::to_string(totals.datagramsReceived) + " and sending " +
                                     std::to_string(totals.datagramsSent) + " datagrams."));
    // Sent after end has returned and released the session's lock.
    events.sendTo(control);
}

void UdpDevice::term() {
    close(); // when the client never closed: the socket ends before the device
    // The object must have been made with new, and nothing may touch it after this.
    delete this;
}

tovanplugin::device::IDataSource* UdpDevice::getDataSource() { return &input; }

tovanplugin::device::IDataSink* UdpDevice::getDataSink() { return &output; }

} // namespace tovansamples
