/*
 * Ties the two sides of the simulated signal to one set of settings and one session. open gives a
 * copy of the settings to the input and to the output and starts both, and close stops both and
 * reports their totals. Samples do not pass through this class: the host fetches each side and
 * polls it directly.
 */
#include "SignalDevice.hpp"

#include "EventBatch.hpp"

#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

namespace tovansamples {

using tovandevkit::MessageRecord;
using tovandevkit::PropertyRecord;

SignalDevice::SignalDevice(tovanplugin::channel::IControl& control)
    : control(control), input(control), output(control) {}

void SignalDevice::init(const tovanplugin::device::PropertyList& options,
                        tovanplugin::device::PropertyList& customProperties) {
    // If withOptions throws, the assignment does not happen and the earlier settings stay.
    settings = settings.withOptions(options);
    settings.report(customProperties);
}

void SignalDevice::open(const tovanplugin::device::PropertyList& options) {
    // Starts from the settings left by init or an earlier open, so an option not named here keeps
    // its last value.
    settings = settings.withOptions(options);
    input.begin(settings);
    output.begin(settings);
    opened = true;
    control.sendMessageEvent(new MessageRecord("info", "tovan:signal:opened", settings.describe()));
}

void SignalDevice::close() {
    // A second close, or one without an open, sends no events.
    if (!opened) {
        return;
    }
    opened = false;
    // Both sides are stopped before the events are sent, so the totals are final.
    const unsigned long long produced = input.end();
    const SignalOutput::Totals totals = output.end();

    EventBatch events;
    events.add(PropertyRecord::integer("SamplesProduced", produced));
    events.add(PropertyRecord::integer("SamplesConsumed", totals.consumed));
    events.add(new PropertyRecord("OutputPeak", tovandevkit::realText(totals.peak),
                                  tovandevkit::ValueType::REAL));
    events.add(new MessageRecord("info", "tovan:signal:closed",
                                 "Closed after producing " + std::to_string(produced) +
                                     " and consuming " + std::to_string(totals.consumed) +
                                     " samples."));
    events.sendTo(control);
}

// The object must have come from new, and nothing may touch it after this call.
void SignalDevice::term() { delete this; }

tovanplugin::device::IDataSource* SignalDevice::getDataSource() { return &input; }

tovanplugin::device::IDataSink* SignalDevice::getDataSink() { return &output; }

} // namespace tovansamples
