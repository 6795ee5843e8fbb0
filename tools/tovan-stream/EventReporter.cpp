/*
 * Takes a channel's events, counts and prints them, and keeps what can be asked for later: the
 * latest value of each property and the first error. One mutex guards those and the data flag, and
 * is not held while printing. Being quiet stops the printing only; counting and keeping go on.
 * Data events print nothing: they set the flag and wake waitForData.
 */
#include "EventReporter.hpp"

#include "ClientData.hpp"

#include <memory>

namespace tovanstream {

namespace {

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

} // namespace

EventReporter::EventReporter(Console& console, tovancore::Converter& converter, bool quiet)
    : console(console), converter(converter), quiet(quiet) {}

// Returns at once if data came since the last wait, otherwise on the next arrival or when the time
// is up; the caller is not told which. Several arrivals between two waits count as one.
void EventReporter::waitForData(std::chrono::duration<double> wait) {
    std::unique_lock<std::mutex> guard(mutex);
    dataArrived.wait_for(guard, wait, [this] { return dataPending; });
    dataPending = false;
}

std::map<std::string, std::string> EventReporter::lastProperties() const {
    std::lock_guard<std::mutex> guard(mutex);
    return lastValues;
}

EventReporter::DeviceError EventReporter::firstError() const {
    std::lock_guard<std::mutex> guard(mutex);
    return error;
}

// Each record is ours from the call on and is released before the call returns, whatever the
// printing does: none outlives the channel, whose device module holds the record's code.
void EventReporter::messageEventReceived(tovanplugin::IMessageInfo* const info) {
    const std::unique_ptr<tovanplugin::IMessageInfo, void (*)(tovanplugin::IMessageInfo*)> held(
        info, [](tovanplugin::IMessageInfo* record) { record->release(); });
    ++messageCount;
    if (std::string(orEmpty(info->getType())) == "error") {
        std::lock_guard<std::mutex> guard(mutex);
        // The first error with an identifier stays: after "a" and then "b", "a" is kept. One with
        // an empty identifier leaves the place open for the next.
        if (error.identifier.empty()) {
            error.identifier = orEmpty(info->getIdentifier());
            error.text = orEmpty(info->getText());
        }
    }
    if (quiet) {
        return;
    }
    console.line(std::string("[message] ") + orEmpty(info->getType()) + " " +
                 orEmpty(info->getIdentifier()) + ": " + orEmpty(info->getText()));
}

void EventReporter::propertyEventReceived(tovanplugin::IPropertyInfo* const info) {
    const std::unique_ptr<tovanplugin::IPropertyInfo, void (*)(tovanplugin::IPropertyInfo*)> held(
        info, [](tovanplugin::IPropertyInfo* record) { record->release(); });
    ++propertyCount;
    const std::string name = orEmpty(info->getName());
    // Converted even when quiet, because the value is kept as well as printed.
    const std::string value = takeText(converter.convertPropertyToClient(info), "(no value)");
    {
        std::lock_guard<std::mutex> guard(mutex);
        lastValues[name] = value;
    }
    if (!quiet) {
        console.line("[property] " + name + " = " + value);
    }
}

void EventReporter::customEventReceived(tovanplugin::ICustomInfo* const info) {
    const std::unique_ptr<tovanplugin::ICustomInfo, void (*)(tovanplugin::ICustomInfo*)> held(
        info, [](tovanplugin::ICustomInfo* record) { record->release(); });
    ++customCount;
    if (quiet) {
        return;
    }
    // Converted only when it will be printed, as nothing of a custom event but its count is kept.
    const std::string text = takeText(converter.convertCustomEvent(info));
    console.line(std::string("[custom] ") + orEmpty(info->getType()) + ": " + text);
}

void EventReporter::dataReceived(unsigned int) { dataMoved(); }

void EventReporter::dataSent(unsigned int) { dataMoved(); }

void EventReporter::dataMoved() {
    {
        // Without the lock, the flag could be set between the waiter's check and its sleep, and
        // the wake-up would be lost until the time ran out.
        std::lock_guard<std::mutex> guard(mutex);
        dataPending = true;
    }
    dataArrived.notify_one();
}

} // namespace tovanstream
