/*
 * Adapts the plugin's device calls to a RemoteLink, which owns the socket and its thread. init
 * makes the link, open hands it the channel's streams, and term destroys it and then the device.
 * Whether notices were offered before init decides how output travels: the link reads it, or the
 * pump writes it through the output side.
 */
#include "RemoteDevice.hpp"

#include <tovandevkit/PropertyRecord.hpp>

#include <bravok/BkException.hpp>

namespace tovansamples {

RemoteDevice::RemoteDevice(tovanplugin::channel::IControl& control) : control(control) {}

tovanplugin::device::IStreamNotices* RemoteDevice::offerStreamNotices(unsigned int version) {
    if (version != tovanplugin::device::STREAM_NOTICES_VERSION) {
        return nullptr;
    }
    // Must be set before init, because the link copies the flag when it is made.
    noticesOffered = true;
    return this;
}

void RemoteDevice::init(const tovanplugin::device::PropertyList& options,
                        tovanplugin::device::PropertyList& customProperties) {
    if (link != nullptr) {
        throw bravok::BkException("tovan:remote:alreadyInitialised",
                                  "The remote device is initialised once.");
    }
    // Reading into a copy leaves settings as they were if read throws.
    RemoteSettings read = settings;
    const std::vector<tovanremote::Property> forwarded = read.read(options);
    settings = read;
    // If the constructor throws, as for a bad Url, link stays null and init can be called again.
    link = std::make_unique<RemoteLink>(settings, control, noticesOffered);
    if (noticesOffered) {
        noticed.store(link.get());
    }
    // The greeting goes first: its welcome sets the session number that later messages carry.
    link->hello();
    for (const tovanremote::Property& property : link->init(forwarded)) {
        customProperties.push_back(
            new tovandevkit::PropertyRecord(property.name, property.text, property.type));
    }
}

void RemoteDevice::open(const tovanplugin::device::PropertyList& options) {
    if (link == nullptr) {
        throw bravok::BkException("tovan:remote:notInitialised",
                                  "The remote device is opened only after a successful init.");
    }
    // Without notices the source is null, so the link's thread reads no output and the pump stays
    // the sole supplier.
    link->open(RemoteSettings::forwarded(options), control.getDataSink(),
               noticesOffered ? control.getDataSource() : nullptr);
}

void RemoteDevice::close() {
    if (link != nullptr) {
        link->close();
    }
}

void RemoteDevice::term() {
    if (link != nullptr) {
        link->term();
        noticed.store(nullptr);
        // Joins the link's thread while the members it uses still exist; nothing may touch the
        // device after the delete below.
        link.reset();
    }
    delete this;
}

tovanplugin::device::IDataSource* RemoteDevice::getDataSource() { return this; }

tovanplugin::device::IDataSink* RemoteDevice::getDataSink() { return &outputSide; }

bool RemoteDevice::isDeviceDone() { return link == nullptr ? false : link->isInputDone(); }

tovanplugin::device::IPolledInput* RemoteDevice::getPolledInput() { return nullptr; }

tovanplugin::device::IPolledOutput* RemoteDevice::getPolledOutput() { return nullptr; }

void RemoteDevice::outputWritten() {
    // One load serves both the test and the call, so term clearing the pointer in between cannot
    // turn it null.
    RemoteLink* const target = noticed.load();
    if (target != nullptr) {
        target->noticeOutput();
    }
}

void RemoteDevice::inputSpaceFreed() {
    RemoteLink* const target = noticed.load();
    if (target != nullptr) {
        target->noticeInputSpace();
    }
}

tovanplugin::device::IPolledOutput* RemoteDevice::OutputSide::getPolledOutput() {
    return device.noticesOffered ? nullptr : this;
}

bool RemoteDevice::OutputSide::isDeviceDone() {
    return device.link == nullptr ? false : device.link->isOutputDone();
}

} // namespace tovansamples

namespace tovansamples {

double RemoteDevice::OutputSide::getPollInterval() {
    // Seconds: 0.001 without a link; the link answers 0.0001 within 10 ms of the last credit.
    return device.link != nullptr ? device.link->outputPollInterval().count() : 0.001;
}

bool RemoteDevice::OutputSide::isSpaceAvailable() {
    return device.link != nullptr && device.link->hasOutputSpace();
}

bool RemoteDevice::OutputSide::write(tovanplugin::IDataBuffer* buffer) {
    // True means the buffer was taken, even if it could not be encoded and was released.
    return device.link != nullptr && device.link->takeOutput(buffer);
}

} // namespace tovansamples
