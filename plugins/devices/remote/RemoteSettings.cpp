/*
 * Splits a device's option list in two: the connection's own options, parsed and range-checked
 * into RemoteSettings, and the others, copied as name, type and text to be sent on. read does this
 * for init; forwarded serves open, where an own option is refused. Both pass each record through
 * valueOf first, so a record that is no value property ends either call with an exception.
 */
#include "RemoteSettings.hpp"

#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <bravok/BkException.hpp>

namespace tovansamples {

namespace {

const char* const AREA = "tovan:remote";
// Keep these names in step with the reader in read: a name only the reader knows would be
// forwarded and never reach its field here.
const char* const OWN_NAMES[] = {"Url",       "Device", "ConnectTimeout", "RequestTimeout",
                                 "Heartbeat", "Window", "ServerKey",      "ClientKey",
                                 "MaxMemory"};

// The condition completes the identifier: "missingOption" is thrown as
// "tovan:remote:missingOption".
[[noreturn]] void fail(const char* condition, const std::string& message) {
    const std::string identifier = std::string(AREA) + ":" + condition;
    throw bravok::BkException(identifier.c_str(), message.c_str());
}

const tovandevkit::IValueProperty& valueOf(const tovanplugin::IPropertyInfo& record) {
    const tovandevkit::IValueProperty* const value = tovandevkit::asValueProperty(&record);
    if (value == nullptr) {
        fail("unreadableOption", "The option '" + std::string(record.getName()) +
                                     "' was not made by a converter of this devkit version.");
    }
    return *value;
}

} // namespace

// The match is exact, case included: "Url" is an own option, while "url" counts as the remote
// device's.
bool RemoteSettings::isOwn(const std::string& name) {
    for (const char* own : OWN_NAMES) {
        if (name == own) {
            return true;
        }
    }
    return false;
}

std::vector<tovanremote::Property>
RemoteSettings::read(const tovanplugin::device::PropertyList& options) {
    tovanplugin::device::PropertyList own;
    std::vector<tovanremote::Property> rest;
    for (const tovanplugin::IPropertyInfo* const record : options) {
        const tovandevkit::IValueProperty& value = valueOf(*record);
        if (isOwn(record->getName())) {
            own.push_back(new tovandevkit::PropertyRecord(record->getName(), value.getText()));
        } else {
            rest.push_back(
                tovanremote::Property{record->getName(), value.getValueType(), value.getText()});
        }
    }
    // Parsing fills a copy, assigned back only after the checks below, so a throw leaves the
    // current settings as they were.
    RemoteSettings read = *this;
    tovandevkit::OptionReader(AREA)
        .text("Url", read.url)
        .text("Device", read.device)
        .real("ConnectTimeout", read.connectTimeout, 0.05, 600.0)
        .real("RequestTimeout", read.requestTimeout, 0.05, 600.0)
        .real("Heartbeat", read.heartbeat, 0.01, 10.0)
        .whole("Window", read.window, 1, 4096)
        .whole("MaxMemory", read.maxMemory, 1ull << 20, 1ull << 40)
        .text("ServerKey", read.serverKey)
        .text("ClientKey", read.clientKey)
        .read(own);
    if (read.url.empty() || read.device.empty()) {
        fail("missingOption", "The remote device needs the options Url (tcp://HOST:PORT) and "
                              "Device (the name of a device on the server).");
    }
    // Unequal means exactly one key is given: a ServerKey alone compares false with true and
    // fails, while both or neither pass.
    if (read.serverKey.empty() != read.clientKey.empty()) {
        fail("missingOption", "CURVE needs both ServerKey and ClientKey, or neither.");
    }
    *this = read;
    return rest;
}

std::vector<tovanremote::Property>
RemoteSettings::forwarded(const tovanplugin::device::PropertyList& options) {
    std::vector<tovanremote::Property> rest;
    for (const tovanplugin::IPropertyInfo* const record : options) {
        const tovandevkit::IValueProperty& value = valueOf(*record);
        // The first own option ends the call, so the caller gets a complete list or none.
        if (isOwn(record->getName())) {
            fail("optionAtOpen", "The option '" + std::string(record->getName()) +
                                     "' of the remote device is read by init only.");
        }
        rest.push_back(
            tovanremote::Property{record->getName(), value.getValueType(), value.getText()});
    }
    return rest;
}

} // namespace tovansamples
