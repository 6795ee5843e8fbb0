#pragma once

#include <tovandevkit/ISampleBuffer.hpp>

#include <utility>
#include <vector>

namespace tovandevkit {

// A buffer that owns its samples, of element type T (double, float, std::int32_t or
// std::int16_t). Made with new by the module that fills it; release() deletes it in that module.
// The number of samples is fixed at construction, since the library expects getCount() not to
// change while the buffer is queued; the maker may change the values before handing it on.
template <typename T>
class SampleBuffer final : public ISampleBuffer {
public:
    explicit SampleBuffer(std::vector<T> samples) : samples(std::move(samples)) {}
    explicit SampleBuffer(std::size_t count) : samples(count) {}

    unsigned int getSampleCount() const override {
        return static_cast<unsigned int>(samples.size());
    }
    void release() override { delete this; }
    ElementType getElementType() const override { return ElementTypeOf<T>::value; }
    const void* getSamples() const override { return samples.data(); }

    T* data() { return samples.data(); }
    const T* data() const { return samples.data(); }
    std::size_t size() const { return samples.size(); }

private:
    ~SampleBuffer() override = default; // ended by release() only

    std::vector<T> samples;
};

} // namespace tovandevkit
