#include "SoapyDevice.hpp"

#include "EventBatch.hpp"

#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Formats.hpp>

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace tovansamples {

using tovandevkit::MessageRecord;
using tovandevkit::PropertyRecord;
using tovandevkit::realText;
using tovandevkit::ValueType;

namespace {

// Runs a SoapySDR call; its exceptions become "tovan:soapy:deviceError", naming what was done.
template <typename Call>
auto soapyCall(const std::string& what, Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const bravok::BkException&) {
        throw;
    } catch (const std::exception& error) {
        const std::string message = "SoapySDR could not " + what + ": " + error.what() + ".";
        throw bravok::BkException("tovan:soapy:deviceError", message.c_str());
    }
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ",") + word;
    }
    return text;
}

std::string rangesText(const SoapySDR::RangeList& ranges) {
    std::string text;
    for (const SoapySDR::Range& range : ranges) {
        text += (text.empty() ? "" : ",") + realText(range.minimum());
        if (range.maximum() != range.minimum()) {
            text += "-" + realText(range.maximum());
        }
    }
    return text;
}

std::vector<std::string> settingKeys(const SoapySDR::ArgInfoList& infos) {
    std::vector<std::string> keys;
    for (const SoapySDR::ArgInfo& info : infos) {
        keys.push_back(info.key);
    }
    return keys;
}

} // namespace

SoapyDevice::SoapyDevice(tovanplugin::channel::IControl& control)
    : control(control), receiver(control), transmitter(control) {}

SoapyDevice::~SoapyDevice() { releaseDevice(); }

void SoapyDevice::init(const tovanplugin::device::PropertyList& options,
                       tovanplugin::device::PropertyList& customProperties) {
    settings = settings.withOptions(options);
    makeDevice();
    if (settings.receives()) {
        tune(SOAPY_SDR_RX);
    }
    if (settings.transmits()) {
        tune(SOAPY_SDR_TX);
    }
    report(customProperties);
}

void SoapyDevice::open(const tovanplugin::device::PropertyList& options) {
    if (opened) {
        return;
    }
    settings = settings.withOptions(options);
    makeDevice();
    if (settings.receives()) {
        tune(SOAPY_SDR_RX);
    }
    if (settings.transmits()) {
        tune(SOAPY_SDR_TX);
    }
    startStreams();
    opened = true;
    control.sendMessageEvent(new MessageRecord(
        "info", "tovan:soapy:opened",
        "Streaming " + settings.direction + " on channel " + std::to_string(settings.channel) +
            " of the SoapySDR device '" + deviceArgs + "'."));
}

void SoapyDevice::close() {
    if (!opened) {
        return;
    }
    opened = false;
    const SoapyReceiver::Totals received = receiver.end();
    const SoapyTransmitter::Totals sent = transmitter.end();
    EventBatch events;
    events.add(PropertyRecord::integer("SamplesReceived", received.frames));
    events.add(PropertyRecord::integer("SamplesSent", sent.frames));
    events.add(PropertyRecord::integer("Overflows", received.overflows));
    events.add(PropertyRecord::integer("Underflows", sent.underflows));
    events.add(new MessageRecord("info", "tovan:soapy:closed",
                                 "Closed after receiving " + std::to_string(received.frames) +
                                     " and sending " + std::to_string(sent.frames) + " frames."));
    events.sendTo(control);
}

void SoapyDevice::term() {
    receiver.end();
    transmitter.end();
    delete this;
}

void SoapyDevice::makeDevice() {
    if (device != nullptr && deviceArgs == settings.args) {
        return;
    }
    if (opened) {
        throw bravok::BkException("tovan:soapy:badOptionValue",
                                  "Args cannot change while the device is open.");
    }
    releaseDevice();
    try {
        device = SoapySDR::Device::make(settings.args);
    } catch (const std::exception& error) {
        const std::string message = "No SoapySDR device could be made of the arguments '" +
                                    settings.args + "': " + error.what() + ".";
        throw bravok::BkException("tovan:soapy:noDevice", message.c_str());
    }
    deviceArgs = settings.args;
}

void SoapyDevice::releaseDevice() {
    if (device != nullptr) {
        SoapySDR::Device::unmake(device);
        device = nullptr;
    }
}

void SoapyDevice::tune(int direction) {
    const std::size_t channel = settings.channel;
    const std::size_t channels =
        soapyCall("count the channels", [&] { return device->getNumChannels(direction); });
    if (channel >= channels) {
        const std::string message = "The device has " + std::to_string(channels) + " " +
                                    (direction == SOAPY_SDR_RX ? "receive" : "transmit") +
                                    " channels; there is no channel " + std::to_string(channel) +
                                    ".";
        throw bravok::BkException("tovan:soapy:badOptionValue", message.c_str());
    }
    if (settings.wasGiven("SampleRate")) {
        soapyCall("set the sample rate",
                  [&] { device->setSampleRate(direction, channel, settings.sampleRate); });
    }
    if (settings.wasGiven("Frequency")) {
        soapyCall("set the frequency",
                  [&] { device->setFrequency(direction, channel, settings.frequency); });
    }
    if (settings.wasGiven("Gain")) {
        soapyCall("set the gain", [&] { device->setGain(direction, channel, settings.gain); });
    }
    for (const auto& named : settings.namedGains) {
        double value = 0.0;
        if (!tovandevkit::parseReal(named.second.c_str(), value)) {
            const std::string message = "The value '" + named.second + "' of the option 'Gain." +
                                        named.first + "' is not a number.";
            throw bravok::BkException("tovan:soapy:badOptionValue", message.c_str());
        }
        soapyCall("set the gain " + named.first,
                  [&] { device->setGain(direction, channel, named.first, value); });
    }
    if (settings.wasGiven("Bandwidth")) {
        soapyCall("set the bandwidth",
                  [&] { device->setBandwidth(direction, channel, settings.bandwidth); });
    }
    if (settings.wasGiven("Antenna")) {
        soapyCall("select the antenna",
                  [&] { device->setAntenna(direction, channel, settings.antenna); });
    }
    for (const auto& setting : settings.settings) {
        soapyCall("write the setting " + setting.first,
                  [&] { device->writeSetting(setting.first, setting.second); });
    }
}

const StreamFormat& SoapyDevice::formatFor(int direction) const {
    const std::size_t channel = settings.channel;
    double fullScale = 0.0;
    const std::vector<std::string> offered = soapyCall(
        "list the stream formats", [&] { return device->getStreamFormats(direction, channel); });
    const std::string native = soapyCall("ask the native format", [&] {
        return device->getNativeStreamFormat(direction, channel, fullScale);
    });
    return StreamFormat::choose(settings.format, offered, native);
}

void SoapyDevice::startStreams() {
    const std::size_t channel = settings.channel;
    if (settings.receives()) {
        const StreamFormat& format = formatFor(SOAPY_SDR_RX);
        const double rate = soapyCall("read the sample rate",
                                      [&] { return device->getSampleRate(SOAPY_SDR_RX, channel); });
        soapyCall("start the receive stream",
                  [&] { receiver.begin(*device, channel, format, rate, settings.bufferSize); });
    } else {
        receiver.beginWithoutStream();
    }
    if (settings.transmits()) {
        try {
            const StreamFormat& format = formatFor(SOAPY_SDR_TX);
            soapyCall("start the transmit stream",
                      [&] { transmitter.begin(*device, channel, format); });
        } catch (...) {
            receiver.end();
            throw;
        }
    } else {
        transmitter.beginWithoutStream();
    }
}

int SoapyDevice::primaryDirection() const {
    return settings.receives() ? SOAPY_SDR_RX : SOAPY_SDR_TX;
}

void SoapyDevice::report(tovanplugin::device::PropertyList& customProperties) const {
    const int direction = primaryDirection();
    const std::size_t channel = settings.channel;
    customProperties.push_back(new PropertyRecord("DeviceName", "soapy"));
    customProperties.push_back(new PropertyRecord(
        "Driver", soapyCall("read the driver", [&] { return device->getDriverKey(); })));
    customProperties.push_back(new PropertyRecord(
        "Hardware", soapyCall("read the hardware", [&] { return device->getHardwareKey(); })));
    customProperties.push_back(new PropertyRecord(
        "SampleRate",
        realText(soapyCall("read the sample rate",
                           [&] { return device->getSampleRate(direction, channel); })),
        ValueType::REAL));
    customProperties.push_back(new PropertyRecord(
        "Frequency",
        realText(soapyCall("read the frequency",
                           [&] { return device->getFrequency(direction, channel); })),
        ValueType::REAL));
    customProperties.push_back(
        new PropertyRecord("Offers.Formats", joined(soapyCall("list the stream formats", [&] {
                               return device->getStreamFormats(direction, channel);
                           }))));
    customProperties.push_back(
        new PropertyRecord("Offers.Antennas", joined(soapyCall("list the antennas", [&] {
                               return device->listAntennas(direction, channel);
                           }))));
    customProperties.push_back(
        new PropertyRecord("Offers.Gains", joined(soapyCall("list the gains", [&] {
                               return device->listGains(direction, channel);
                           }))));
    customProperties.push_back(
        new PropertyRecord("Offers.SampleRates", rangesText(soapyCall("list the sample rates", [&] {
                               return device->getSampleRateRange(direction, channel);
                           }))));
    // What the buffers will be, for a host that records them: complex samples are two channels.
    // A format that cannot be chosen is open's error to tell.
    try {
        const StreamFormat& format = formatFor(direction);
        customProperties.push_back(PropertyRecord::integer("Channels", format.channels()));
        customProperties.push_back(
            new PropertyRecord("SampleFormat", tovandevkit::elementTypeName(format.elementType)));
    } catch (const bravok::BkException&) {
    }
    customProperties.push_back(new PropertyRecord(
        "Offers.Settings", joined(settingKeys(soapyCall(
                               "list the settings", [&] { return device->getSettingInfo(); })))));
}

} // namespace tovansamples
