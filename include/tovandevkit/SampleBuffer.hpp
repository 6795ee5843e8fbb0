#pragma once

#include <bravok/BkException.hpp>
#include <tovandevkit/ISampleBuffer.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tovandevkit {

// The description half of a devkit buffer: keeps what the maker says about the samples and
// answers the description slots of ISampleBuffer from it. Whatever the maker leaves unsaid reads
// as unknown time, unknown rate, one channel and no flags. SampleBuffer<T> derives from it; so
// does a buffer whose samples live elsewhere (one that wraps another buffer, for example), which
// implements getSampleCount(), getElementType(), getSamples() and release() itself. The maker
// says it all before it hands the buffer on, on its own thread:
//
//   buffer->setFirstSampleTime(nanoseconds, SampleClock::HOST_MONOTONIC);
//   buffer->setSampleRate(48000.0);            // frames per second
//   buffer->setChannelCount(2);                // interleaved; the count is whole frames
//   buffer->markGap(lost, GapOrigin::DEVICE);  // lost samples right before this buffer
//   buffer->markEndOfStream();                 // the last buffer of the stream
//   buffer->markOverflow();                    // the device overflowed while making it
//   buffer->markComplexPairs();                // the samples are I/Q pairs (even channels)
//
// A reader of any module reads it back with describeSamples() and hasComplexSamples(). Its
// samples are not shared (shareSamples() is null, so a reader that keeps them copies them),
// unless the derived buffer shares them, as SampleBuffer<T> does.
class SampleBufferBase : public ISampleBuffer {
public:
    // The time of the first sample, in nanoseconds on clock.
    void setFirstSampleTime(std::int64_t nanoseconds, SampleClock clock) {
        description.firstSampleTime = nanoseconds;
        description.firstSampleClock = clock;
    }
    // Frames per second; 0 for not known.
    void setSampleRate(double framesPerSecond) { description.sampleRate = framesPerSecond; }
    // Throws bravok::BkException "tovan:devkit:badChannelCount" for 0 or a channel count that
    // does not divide the number of samples.
    void setChannelCount(unsigned int channels) {
        if (channels == 0 || getSampleCount() % channels != 0) {
            throw bravok::BkException("tovan:devkit:badChannelCount",
                                      "A buffer holds whole frames of at least one channel.");
        }
        description.channelCount = channels;
    }
    // lost samples (every channel's) went missing right before this buffer, lost by origin;
    // SampleDescription::LOST_COUNT_UNKNOWN when their number is not known. Marking again adds
    // to the count (an unknown count stays unknown) and keeps the latest origin.
    void markGap(std::uint64_t lost, GapOrigin origin) {
        const bool known = !description.gapBefore ||
                           description.lostCount != SampleDescription::LOST_COUNT_UNKNOWN;
        description.lostCount = known && lost != SampleDescription::LOST_COUNT_UNKNOWN
                                    ? description.lostCount + lost
                                    : SampleDescription::LOST_COUNT_UNKNOWN;
        description.gapBefore = true;
        description.gapOrigin = origin;
    }
    void markEndOfStream() { description.endOfStream = true; }
    void markOverflow() { description.deviceOverflow = true; }
    // The samples are complex: each pair of channels is one complex channel, in-phase value
    // first. Throws bravok::BkException "tovan:devkit:badChannelCount" when the channel count
    // (set before) is odd.
    void markComplexPairs() {
        if (description.channelCount % 2 != 0) {
            throw bravok::BkException("tovan:devkit:badChannelCount",
                                      "Complex samples take two channels each.");
        }
        complexPairs = true;
    }
    bool isComplexPairs() const { return complexPairs; }
    // All at once, as describeSamples() of another buffer gave it (channelCount unchecked).
    void setDescription(const SampleDescription& described) { description = described; }

    const SampleDescription& getDescription() const { return description; }

protected:
    SampleBufferBase() = default;
    ~SampleBufferBase() override = default;

    std::int64_t getFirstSampleTime() const final { return description.firstSampleTime; }
    SampleClock getFirstSampleClock() const final { return description.firstSampleClock; }
    double getSampleRate() const final { return description.sampleRate; }
    unsigned int getChannelCount() const final { return description.channelCount; }
    unsigned int getFlags() const final {
        return (description.gapBefore ? SampleFlag::GAP_BEFORE : 0u) |
               (description.endOfStream ? SampleFlag::END_OF_STREAM : 0u) |
               (description.deviceOverflow ? SampleFlag::DEVICE_OVERFLOW : 0u) |
               (complexPairs ? SampleFlag::COMPLEX_PAIRS : 0u);
    }
    GapOrigin getGapOrigin() const final { return description.gapOrigin; }
    std::uint64_t getLostCount() const final { return description.lostCount; }
    ISampleBuffer* shareSamples() const override { return nullptr; }

private:
    SampleDescription description;
    bool complexPairs = false;
};

// Tells SampleBuffer's constructor to leave the samples unset, for a maker that sets every one
// of them before it hands the buffer on: the memory is not zero-filled first.
struct UnfilledSamples {};
inline constexpr UnfilledSamples UNFILLED_SAMPLES{};

// A buffer that owns its samples, of element type T (double, float, std::int32_t or
// std::int16_t), and says what its maker knows of them (SampleBufferBase). Made with new by the
// module that fills it, with one owner; release() deletes it in that module once its last owner
// has released it. A reader that keeps the samples becomes one more owner through
// shareSampleBuffer(), which hands out this very buffer, without a copy; the owners may release
// it on any threads. The number of samples is fixed at construction, since the library expects
// getCount() not to change while the buffer is queued; the maker may change the values, and the
// description, before handing it on, never after.
template <typename T>
class SampleBuffer final : public SampleBufferBase {
public:
    explicit SampleBuffer(std::vector<T> samples)
        : samples(std::move(samples)), first(this->samples.data()), count(this->samples.size()) {}
    // count samples, each 0.
    explicit SampleBuffer(std::size_t count)
        : samples(count), first(samples.data()), count(count) {}
    // count samples of no particular value (UNFILLED_SAMPLES): the maker sets every one.
    SampleBuffer(std::size_t count, UnfilledSamples)
        : unfilled(new T[count]), first(unfilled.get()), count(count) {}

    unsigned int getSampleCount() const override { return static_cast<unsigned int>(count); }
    // The last owner's release ends the buffer; acquire and release order, so that it sees every
    // other owner's reads done.
    void release() override {
        if (owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    ElementType getElementType() const override { return ElementTypeOf<T>::value; }
    const void* getSamples() const override { return first; }

    T* data() { return first; }
    const T* data() const { return first; }
    std::size_t size() const { return count; }

protected:
    ISampleBuffer* shareSamples() const override {
        owners.fetch_add(1, std::memory_order_relaxed);
        return const_cast<SampleBuffer*>(this);
    }

private:
    ~SampleBuffer() override = default; // ended by release() only

    std::vector<T> samples;        // the samples, unless made unfilled
    std::unique_ptr<T[]> unfilled; // the samples of a buffer made unfilled
    T* const first;                // where the samples are
    const std::size_t count;
    mutable std::atomic<unsigned int> owners{1};
};

} // namespace tovandevkit
