#pragma once

#include <tovandevkit/contract.hpp>
#include <tovanplugin/IDataBuffer.hpp>

#include <cstddef>
#include <cstdint>

namespace tovandevkit {

// A data buffer whose samples another module may read (see contract.hpp). getCount() is the
// number of samples; getSamples() points to getCount() values of getElementType(), valid until
// release(). Reading is allowed on any thread that holds the buffer; the samples do not change
// while the buffer is queued.
class ISampleBuffer : public tovanplugin::IDataBuffer {
public:
    // Always the first slot after IDataBuffer's: CONTRACT_VERSION of the maker's devkit.
    virtual unsigned int getContractVersion() const = 0;
    virtual ElementType getElementType() const = 0;
    virtual const void* getSamples() const = 0;
};

// The sample buffer behind a buffer made by a devkit module, or null when buffer is null or was
// made against another contract version. buffer must have been made by a module that follows the
// devkit contract.
inline const ISampleBuffer* asSampleBuffer(const tovanplugin::IDataBuffer* buffer) {
    const ISampleBuffer* const samples = static_cast<const ISampleBuffer*>(buffer);
    if (samples == nullptr || samples->getContractVersion() != CONTRACT_VERSION) {
        return nullptr;
    }
    return samples;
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
