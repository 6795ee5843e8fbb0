/*
 * Translates between the client's untyped pointers and the devkit's buffers and records. Each
 * conversion answers null input with null before it reads anything; otherwise it reads through the
 * devkit, under one area name, and returns a fresh allocation that nothing here keeps.
 */
#include "NumericConverter.hpp"

#include <cstring>
#include <memory>
#include <vector>

namespace tovansamples {

namespace {

char* copyText(const char* text) {
    const std::size_t length = std::strlen(text);
    // The extra element holds the terminating NUL: "abc" has length 3, and 4 bytes are allocated
    // and copied.
    char* const copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

const char* const AREA = "tovan:numeric";

} // namespace

void* NumericConverter::convertDataToClient(const tovanplugin::IDataBuffer* buffer) {
    if (buffer == nullptr) {
        return nullptr;
    }
    const tovandevkit::ISampleBuffer& samples = tovandevkit::readSampleBuffer(*buffer, AREA);
    // Sized up front, because the copy writes through the raw data pointer. Until release() the
    // unique_ptr owns the vector, so a refused copy frees it.
    auto data = std::make_unique<std::vector<double>>(samples.getCount());
    if (!tovandevkit::copySamplesAsDouble(samples, data->data())) {
        return nullptr;
    }
    return data.release();
}

unsigned int NumericConverter::getCountDimensionToClient() const { return 1; }

tovanplugin::IDataBuffer* NumericConverter::convertDataFromClient(const void* data) {
    if (data == nullptr) {
        return nullptr;
    }
    return new tovandevkit::SampleBuffer<double>(*static_cast<const std::vector<double>*>(data));
}

unsigned int NumericConverter::getCountDimensionFromClient() const { return 1; }

void* NumericConverter::convertPropertyToClient(const tovanplugin::IPropertyInfo* property) {
    if (property == nullptr) {
        return nullptr;
    }
    return copyText(tovandevkit::readValueProperty(*property, AREA).getText());
}

tovanplugin::IPropertyInfo* NumericConverter::convertPropertyFromClient(const char* name,
                                                                        const void* value) {
    if (name == nullptr || value == nullptr) {
        return nullptr;
    }
    return new tovandevkit::PropertyRecord(name, static_cast<const char*>(value));
}

void* NumericConverter::convertCustomEvent(const tovanplugin::ICustomInfo* info) {
    return info != nullptr ? copyText(tovandevkit::readCustomText(*info, AREA)) : nullptr;
}

// The object must come from new, as in the factory, and can't be touched after this call.
void NumericConverter::term() { delete this; }

} // namespace tovansamples
