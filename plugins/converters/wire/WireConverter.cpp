/*
 * Passes samples, properties and events between a channel and the network in the wire's own form,
 * without converting the values. Device buffers become payloads of a head and a samples frame, and
 * received payloads are decoded back into devkit buffers. Null input gives null in each
 * conversion, and unreadable device objects are refused under the AREA prefix.
 */
#include "WireConverter.hpp"

#include <tovandevkit/CustomRecord.hpp>
#include <tovandevkit/PropertyRecord.hpp>
#include <tovandevkit/SampleBuffer.hpp>
#include <tovanremote/Frames.hpp>
#include <tovanremote/SamplePayload.hpp>

#include <bravok/BkException.hpp>

namespace tovanserve {

namespace {
const char* const AREA = "tovan:wire";
}

void* WireConverter::convertDataToClient(const tovanplugin::IDataBuffer* buffer) {
    if (buffer == nullptr) {
        return nullptr;
    }
    const tovandevkit::ISampleBuffer& samples = tovandevkit::readSampleBuffer(*buffer, AREA);
    // The description goes in beside the samples, so that it travels in the payload's head.
    return new tovanremote::WirePayload(
        tovanremote::payloadOf(samples, tovandevkit::describeSamples(buffer)));
}

unsigned int WireConverter::getCountDimensionToClient() const { return 1; }

tovanplugin::IDataBuffer* WireConverter::convertDataFromClient(const void* data) {
    if (data == nullptr) {
        return nullptr;
    }
    const auto& payload = *static_cast<const tovanremote::WirePayload*>(data);
    // Bad received bytes are an expected case, so the decoder's exception becomes a null result.
    // Other exception types, such as a failed allocation, still pass through.
    try {
        return tovanremote::decodeData(payload.head.data(), payload.head.size(),
                                       tovanremote::MessageBytes::sharing(payload.samples));
    } catch (const bravok::BkException&) {
        return nullptr;
    }
}

unsigned int WireConverter::getCountDimensionFromClient() const { return 1; }

void* WireConverter::convertPropertyToClient(const tovanplugin::IPropertyInfo* property) {
    if (property == nullptr) {
        return nullptr;
    }
    const tovandevkit::IValueProperty& value = tovandevkit::readValueProperty(*property, AREA);
    // Type and text travel together, so that convertPropertyFromClient can rebuild a record of the
    // same value type.
    return new WireValue{value.getValueType(), value.getText()};
}

tovanplugin::IPropertyInfo* WireConverter::convertPropertyFromClient(const char* name,
                                                                     const void* value) {
    if (name == nullptr || value == nullptr) {
        return nullptr;
    }
    // The cast is unchecked: option values must be WireValue objects, not plain texts.
    const WireValue& wire = *static_cast<const WireValue*>(value);
    return new tovandevkit::PropertyRecord(name, wire.text, wire.type);
}

void* WireConverter::convertCustomEvent(const tovanplugin::ICustomInfo* info) {
    return info != nullptr ? new std::string(tovandevkit::readCustomText(*info, AREA)) : nullptr;
}

void WireConverter::term() { delete this; }

} // namespace tovanserve
