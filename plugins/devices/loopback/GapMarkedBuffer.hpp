#pragma once

#include <tovandevkit/SampleBuffer.hpp>

#include <cstdint>

namespace tovansamples {

// A devkit buffer in front of another one (made by the converter, of any devkit version), with
// the same samples and description and a gap marked before it: the samples that the input queue
// refused before it. It owns the buffer it wraps, and release() ends both. Made and marked on
// the loopback's thread; read by whoever holds it then.
class GapMarkedBuffer final : public tovandevkit::SampleBufferBase {
public:
    // wrapped must be a devkit buffer: samples is its view (tovandevkit::asSampleBuffer).
    GapMarkedBuffer(tovanplugin::IDataBuffer* wrapped, const tovandevkit::ISampleBuffer& samples,
                    std::uint64_t lost)
        : wrapped(wrapped), samples(samples) {
        setDescription(tovandevkit::describeSamples(wrapped));
        markGap(lost, tovandevkit::GapOrigin::HOST_QUEUE);
    }

    unsigned int getSampleCount() const override { return samples.getSampleCount(); }
    tovandevkit::ElementType getElementType() const override { return samples.getElementType(); }
    const void* getSamples() const override { return samples.getSamples(); }
    // Ends this one first, so that a throw from the wrapped buffer's release() leaks nothing.
    void release() override {
        tovanplugin::IDataBuffer* const inner = wrapped;
        delete this;
        inner->release();
    }

private:
    ~GapMarkedBuffer() override = default; // ended by release() only

    tovanplugin::IDataBuffer* const wrapped;
    const tovandevkit::ISampleBuffer& samples;
};

} // namespace tovansamples
