#pragma once

#include <bravok/BkException.hpp>
#include <tovandevkit/contract.hpp>
#include <tovanplugin/IDataBuffer.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovandevkit {

// A data buffer whose samples another module may read (see contract.hpp). getCount() is the
// number of samples; getSamples() points to getCount() values of getElementType(), valid until
// release(). Reading is allowed on any thread that holds the buffer; the samples do not change
// while the buffer is queued. A later contract version appends its operations (time stamps, for
// example) after these.
class ISampleBuffer : public tovanplugin::IDataBuffer {
public:
    // The marked operation (contract.hpp): answers a reader's question, and gives the count.
    unsigned int getCount() const final {
        const MarkAnswer answer(static_cast<const tovanplugin::IDataBuffer*>(this));
        return getSampleCount();
    }
    // What getCount() returns: the number of samples, fixed while the buffer is queued.
    virtual unsigned int getSampleCount() const = 0;
    virtual ElementType getElementType() const = 0;
    virtual const void* getSamples() const = 0;
};

// The sample buffer behind buffer when a devkit module of this contract version or a later one
// made it; null when buffer is null or any other buffer. Asks the buffer (contract.hpp), so any
// buffer of any module may be given.
inline const ISampleBuffer* asSampleBuffer(const tovanplugin::IDataBuffer* buffer) {
    if (buffer == nullptr ||
        !isReadableVersion(askMark(buffer, [buffer] { static_cast<void>(buffer->getCount()); }))) {
        return nullptr;
    }
    return static_cast<const ISampleBuffer*>(buffer);
}

// The sample buffer behind buffer, or bravok::BkException "<area>:unreadableBuffer" when it is no
// devkit buffer that this version can read. area: e.g. "tovan:signal".
inline const ISampleBuffer& readSampleBuffer(const tovanplugin::IDataBuffer& buffer,
                                             const std::string& area) {
    const ISampleBuffer* const samples = asSampleBuffer(&buffer);
    if (samples == nullptr) {
        const std::string identifier = area + ":unreadableBuffer";
        throw bravok::BkException(identifier.c_str(),
                                  "A buffer was not made by a module of this devkit version.");
    }
    return *samples;
}

// The samples as T, or null when they are of another element type.
template <typename T>
const T* samplesAs(const ISampleBuffer& buffer) {
    if (buffer.getElementType() != ElementTypeOf<T>::value) {
        return nullptr;
    }
    return static_cast<const T*>(buffer.getSamples());
}

// Copies the getCount() samples into out, converted to double whatever their element type.
// False, with nothing copied, for an element type this devkit does not know.
inline bool copySamplesAsDouble(const ISampleBuffer& buffer, double* out) {
    const std::size_t count = buffer.getCount();
    const void* const samples = buffer.getSamples();
    switch (buffer.getElementType()) {
    case ElementType::FLOAT64:
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<const double*>(samples)[i];
        }
        return true;
    case ElementType::FLOAT32:
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<const float*>(samples)[i];
        }
        return true;
    case ElementType::INT32:
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<const std::int32_t*>(samples)[i];
        }
        return true;
    case ElementType::INT16:
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<const std::int16_t*>(samples)[i];
        }
        return true;
    }
    return false;
}

} // namespace tovandevkit
