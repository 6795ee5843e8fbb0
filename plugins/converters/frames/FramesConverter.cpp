/*
 * Translates between device buffers, properties and custom events and what a client handles: frame
 * blocks and plain text. Towards the client, a buffer becomes a block that shares or copies its
 * samples. From the client, a block is checked first, then its values are copied or converted into
 * a new buffer of the device's element type, and last the buffer is given its description and
 * channel count. Null input gives null, while an unsound block throws.
 */
#include "FramesConverter.hpp"

#include "DeviceFrameBlock.hpp"

#include <tovandevkit/FullScaleConversion.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace tovansamples {

namespace {

const char* const AREA = "tovan:frames";

// Copies the terminating zero too. The copy is made with new[], so whoever receives it has to free
// it with delete[]; text must not be null.
char* copyText(const char* text) {
    const std::size_t length = std::strlen(text);
    char* const copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

[[noreturn]] void refuseBlock(const char* why) {
    throw bravok::BkException("tovan:frames:badBlock", why);
}

// The number of values of the device's buffer for block, once the block is known to be sound.
unsigned int checkedValueCount(const tovandevkit::FrameBlock& block) {
    if (block.channels == 0) {
        refuseBlock("A frame block to write has no channel.");
    }
    if (tovandevkit::FullScaleConversion::bytesOf(block.elementType) == 0 ||
        tovandevkit::FullScaleConversion::bytesOf(block.deviceElementType) == 0) {
        refuseBlock("A frame block to write names an element type that this devkit does not know.");
    }
    // Null samples pass when there are no frames: the count is then 0 and the result an empty
    // buffer.
    if (block.samples == nullptr && block.frames != 0) {
        refuseBlock("A frame block to write has frames but no samples.");
    }
    // Widened before multiplying: 1,000,000,000 complex frames of 4 channels are 8,000,000,000
    // values, which the check below refuses, where 32 bits would wrap to 3,705,032,704 and pass.
    const std::uint64_t values = static_cast<std::uint64_t>(block.frames) *
                                 (block.complexSamples ? 2u : 1u) * block.channels;
    if (values > std::numeric_limits<unsigned int>::max()) {
        refuseBlock("A frame block to write holds more values than one buffer counts.");
    }
    return static_cast<unsigned int>(values);
}

// Values of the device's own type are copied once; others are converted into a buffer made for
// them.
template <typename T>
tovandevkit::SampleBufferBase* bufferOf(const tovandevkit::FrameBlock& block, unsigned int count) {
    // Null when the block's values are of another type, and also when the block has no samples;
    // the latter reaches the conversion with a count of 0.
    if (const T* const same = block.samplesAs<T>()) {
        return new tovandevkit::SampleBuffer<T>(std::vector<T>(same, same + count));
    }
    auto* const buffer = new tovandevkit::SampleBuffer<T>(count);
    tovandevkit::FullScaleConversion::convert(block.elementType, block.samples, count,
                                              tovandevkit::ElementTypeOf<T>::value, buffer->data());
    return buffer;
}

// A new buffer of the block's device element type, its values converted; null for an unknown
// type (checkedValueCount refuses those first).
tovandevkit::SampleBufferBase* deviceBufferOf(const tovandevkit::FrameBlock& block,
                                              unsigned int count) {
    switch (block.deviceElementType) {
    case tovandevkit::ElementType::FLOAT64:
        return bufferOf<double>(block, count);
    case tovandevkit::ElementType::FLOAT32:
        return bufferOf<float>(block, count);
    case tovandevkit::ElementType::INT32:
        return bufferOf<std::int32_t>(block, count);
    case tovandevkit::ElementType::INT16:
        return bufferOf<std::int16_t>(block, count);
    }
    return nullptr;
}

} // namespace

void* FramesConverter::convertDataToClient(const tovanplugin::IDataBuffer* buffer) {
    if (buffer == nullptr) {
        return nullptr;
    }
    return DeviceFrameBlock::of(*buffer, tovandevkit::readSampleBuffer(*buffer, AREA));
}

unsigned int FramesConverter::getCountDimensionToClient() const { return 1; }

tovanplugin::IDataBuffer* FramesConverter::convertDataFromClient(const void* data) {
    if (data == nullptr) {
        return nullptr;
    }
    // The cast is unchecked, so data has to point to a FrameBlock; the checks that follow look
    // only at its fields.
    const tovandevkit::FrameBlock& block = *static_cast<const tovandevkit::FrameBlock*>(data);
    const unsigned int count = checkedValueCount(block);
    // Owned here until the end, so that an exception from the calls below still gives the buffer
    // back.
    std::unique_ptr<tovandevkit::SampleBufferBase, tovandevkit::DataBufferDeleter> buffer(
        deviceBufferOf(block, count));
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->setDescription(block.description);
    // Taken from the block's own fields, not from description.channelCount: 2 complex channels
    // make 4 values a frame, the reverse of the halving done when a block is made.
    buffer->setChannelCount(block.valuesPerFrame());
    if (block.complexSamples) {
        buffer->markComplexPairs();
    }
    return buffer.release();
}

unsigned int FramesConverter::getCountDimensionFromClient() const { return 1; }

void* FramesConverter::convertPropertyToClient(const tovanplugin::IPropertyInfo* property) {
    if (property == nullptr) {
        return nullptr;
    }
    return copyText(tovandevkit::readValueProperty(*property, AREA).getText());
}

tovanplugin::IPropertyInfo* FramesConverter::convertPropertyFromClient(const char* name,
                                                                       const void* value) {
    if (name == nullptr || value == nullptr) {
        return nullptr;
    }
    // The value is taken as text without a check, whatever the property's name.
    return new tovandevkit::PropertyRecord(name, static_cast<const char*>(value));
}

void* FramesConverter::convertCustomEvent(const tovanplugin::ICustomInfo* info) {
    return info != nullptr ? copyText(tovandevkit::readCustomText(*info, AREA)) : nullptr;
}

// Valid only for a converter made with new, as createConverter does; it must be the last call on
// the object.
void FramesConverter::term() { delete this; }

} // namespace tovansamples
