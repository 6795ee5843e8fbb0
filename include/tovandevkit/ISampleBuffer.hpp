#pragma once

#include <bravok/BkException.hpp>
#include <tovandevkit/SampleDescription.hpp>
#include <tovandevkit/contract.hpp>
#include <tovanplugin/IDataBuffer.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tovandevkit {

// A data buffer whose samples another module may read (see contract.hpp). getCount() is the
// number of samples; getSamples() points to getCount() values of getElementType(), valid until
// release(). Reading is allowed on any thread that holds the buffer; the samples and their
// description do not change while the buffer is queued.
//
// Version 3 appends the description of the samples (SampleDescription.hpp) as the slots after
// getSamples(), version 4 the sharing of the samples. An older buffer lacks those slots, so they
// are protected: a reader gets them through describeSamples(), hasComplexSamples() and
// shareSampleBuffer(), which ask the buffer's version first and call them only on a buffer that
// has them. A maker implements them (SampleBufferBase and SampleBuffer<T> do), a reader never
// calls them itself.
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

protected:
    // Version 3, in this slot order; the meaning of each is that of its SampleDescription field.
    virtual std::int64_t getFirstSampleTime() const = 0;
    virtual SampleClock getFirstSampleClock() const = 0;
    virtual double getSampleRate() const = 0;
    virtual unsigned int getChannelCount() const = 0;
    // SampleFlag bits.
    virtual unsigned int getFlags() const = 0;
    virtual GapOrigin getGapOrigin() const = 0;
    virtual std::uint64_t getLostCount() const = 0;
    // Version 4, after those. Another owner of these samples, for a reader that keeps them past
    // its own hold on this buffer: a devkit buffer with the same getSamples() and description,
    // which the caller ends with release() and whose samples stay valid until then, whoever ends
    // this buffer and when. It may be this very object with one more owner: each owner releases
    // it once, and the last release ends it. Null when this buffer cannot share its samples (a
    // buffer that wraps another's, say); the reader then copies what it keeps. Any thread that
    // holds the buffer.
    virtual ISampleBuffer* shareSamples() const = 0;

    friend SampleDescription describeSamples(const tovanplugin::IDataBuffer* buffer);
    friend ISampleBuffer* shareSampleBuffer(const tovanplugin::IDataBuffer* buffer);
    friend bool hasComplexSamples(const tovanplugin::IDataBuffer* buffer);
};

namespace detail {
// The version that buffer answers with, 0 for null or a buffer of no devkit module.
inline unsigned int bufferVersion(const tovanplugin::IDataBuffer* buffer) {
    return buffer == nullptr ? 0u
                             : askMark(buffer, [buffer] { static_cast<void>(buffer->getCount()); });
}
} // namespace detail

// The sample buffer behind buffer when a devkit module of a readable contract version
// (contract.hpp) made it; null when buffer is null or any other buffer. Asks the buffer
// (contract.hpp), so any buffer of any module may be given.
inline const ISampleBuffer* asSampleBuffer(const tovanplugin::IDataBuffer* buffer) {
    if (buffer == nullptr ||
        !isReadableVersion(askMark(buffer, [buffer] { static_cast<void>(buffer->getCount()); }))) {
        return nullptr;
    }
    return static_cast<const ISampleBuffer*>(buffer);
}

// What buffer says about its samples. A devkit buffer of version 3 or later says it through its
// slots; one of version 2, or null, or any buffer that no devkit module made says nothing, and
// gets the SampleDescription defaults: time unknown, rate unknown, one channel, no flags. A
// channel count of 0, or one that does not divide the count, is read as 1. Asks the buffer
// (contract.hpp), so any buffer of any module may be given, on any thread that holds it.
inline SampleDescription describeSamples(const tovanplugin::IDataBuffer* buffer) {
    SampleDescription description;
    if (buffer == nullptr || askMark(buffer, [buffer] { static_cast<void>(buffer->getCount()); }) <
                                 DESCRIBED_BUFFER_VERSION) {
        return description;
    }
    const ISampleBuffer& samples = *static_cast<const ISampleBuffer*>(buffer);
    description.firstSampleClock = samples.getFirstSampleClock();
    if (description.firstSampleClock != SampleClock::UNKNOWN) {
        description.firstSampleTime = samples.getFirstSampleTime();
    }
    description.sampleRate = samples.getSampleRate();
    const unsigned int channels = samples.getChannelCount();
    if (channels > 1 && samples.getSampleCount() % channels == 0) {
        description.channelCount = channels;
    }
    const unsigned int flags = samples.getFlags();
    description.gapBefore = (flags & SampleFlag::GAP_BEFORE) != 0;
    if (description.gapBefore) {
        description.gapOrigin = samples.getGapOrigin();
        description.lostCount = samples.getLostCount();
    }
    description.endOfStream = (flags & SampleFlag::END_OF_STREAM) != 0;
    description.deviceOverflow = (flags & SampleFlag::DEVICE_OVERFLOW) != 0;
    return description;
}

// Whether buffer's samples are complex pairs (SampleFlag::COMPLEX_PAIRS): a devkit buffer of
// version 4 or later that says so with an even channel count. False for any other buffer, which
// a reader reads as real samples of describeSamples()' channel count. Asks the buffer
// (contract.hpp), so any buffer of any module may be given, on any thread that holds it.
inline bool hasComplexSamples(const tovanplugin::IDataBuffer* buffer) {
    if (detail::bufferVersion(buffer) < SHARED_BUFFER_VERSION ||
        (describeSamples(buffer).channelCount % 2) != 0) {
        return false;
    }
    return (static_cast<const ISampleBuffer*>(buffer)->getFlags() & SampleFlag::COMPLEX_PAIRS) != 0;
}

// Another owner of buffer's samples (ISampleBuffer::shareSamples()), which the caller ends with
// release(); null when buffer is null, no devkit buffer of version 4 or later, or one that
// cannot share (the reader then copies what it keeps). Asks the buffer (contract.hpp), so any
// buffer of any module may be given, on any thread that holds it.
inline ISampleBuffer* shareSampleBuffer(const tovanplugin::IDataBuffer* buffer) {
    if (detail::bufferVersion(buffer) < SHARED_BUFFER_VERSION) {
        return nullptr;
    }
    return static_cast<const ISampleBuffer*>(buffer)->shareSamples();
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

// Makes out the getCount() samples, converted to double whatever their element type, without
// first filling it with zeros as a sized vector would be. False, with out emptied, for an
// element type this devkit does not know.
inline bool assignSamplesAsDouble(const ISampleBuffer& buffer, std::vector<double>& out) {
    const std::size_t count = buffer.getCount();
    const auto assignFrom = [&out, count](const auto* samples) {
        out.assign(samples, samples + count);
        return true;
    };
    switch (buffer.getElementType()) {
    case ElementType::FLOAT64:
        return assignFrom(static_cast<const double*>(buffer.getSamples()));
    case ElementType::FLOAT32:
        return assignFrom(static_cast<const float*>(buffer.getSamples()));
    case ElementType::INT32:
        return assignFrom(static_cast<const std::int32_t*>(buffer.getSamples()));
    case ElementType::INT16:
        return assignFrom(static_cast<const std::int16_t*>(buffer.getSamples()));
    }
    out.clear();
    return false;
}

} // namespace tovandevkit
