#pragma once

#include <bravok/BkException.hpp>
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/ModuleBlockPool.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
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
//
// Memory. The buffer object, and the samples of every buffer not made from a vector given up
// (std::move), come from the module's pool (ModuleBlockPool.hpp, SampleBlockPool.hpp): the last
// release gives them back there, on whichever thread it runs, and the module's next buffers of
// about the same size take them again, so that the memory neither crosses to the allocator of
// the releasing thread nor goes back to the system between buffers. The pool keeps at most
// SampleBlockPool::DEFAULT_RETAINED_LIMIT bytes (8 MiB) and at most 16 blocks of one size class,
// keeps nothing of a buffer above 4 MiB, and gives everything back when the module's static
// destructors run; beyond that memory goes back to the allocator as before. A module that keeps
// its buffers' memory itself derives its buffer from SampleBufferBase, or keeps nothing in the
// pool: moduleBlockPool().setRetainedLimit(0).
template <typename T>
class SampleBuffer final : public SampleBufferBase {
public:
    // The samples given up, kept as they are (no copy, not from the pool).
    explicit SampleBuffer(std::vector<T>&& samples)
        : adopted(std::move(samples)), first(adopted.data()), count(adopted.size()), pooled(false) {
    }
    // A copy of samples.
    explicit SampleBuffer(const std::vector<T>& samples)
        : first(takeSamples(samples.size())), count(samples.size()), pooled(true) {
        std::copy(samples.begin(), samples.end(), first);
    }
    // count samples, each 0 (also when the memory is a former buffer's).
    explicit SampleBuffer(std::size_t count)
        : first(takeSamples(count)), count(count), pooled(true) {
        std::fill_n(first, count, T{});
    }
    // count samples of no particular value (UNFILLED_SAMPLES): the maker sets every one.
    SampleBuffer(std::size_t count, UnfilledSamples)
        : first(takeSamples(count)), count(count), pooled(true) {}
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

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

    // The object itself comes from the module's pool, and goes back there when deleted.
    TOVANDEVKIT_MODULE_LOCAL static void* operator new(std::size_t bytes) {
        return moduleBlockPool().take(bytes);
    }
    TOVANDEVKIT_MODULE_LOCAL static void* operator new(std::size_t bytes,
                                                       const std::nothrow_t&) noexcept {
        try {
            return moduleBlockPool().take(bytes);
        } catch (...) {
            return nullptr;
        }
    }
    TOVANDEVKIT_MODULE_LOCAL static void operator delete(void* object, std::size_t bytes) noexcept {
        moduleBlockPool().give(object, bytes);
    }
    // Ends what the nothrow form took when the constructor throws.
    TOVANDEVKIT_MODULE_LOCAL static void operator delete(void* object,
                                                         const std::nothrow_t&) noexcept {
        moduleBlockPool().give(object, sizeof(SampleBuffer));
    }

protected:
    ISampleBuffer* shareSamples() const override {
        owners.fetch_add(1, std::memory_order_relaxed);
        return const_cast<SampleBuffer*>(this);
    }

private:
    ~SampleBuffer() override { // ended by release() only
        if (pooled) {
            moduleBlockPool().give(first, count * sizeof(T));
        }
    }

    // Memory for count samples from the module's pool; null for none.
    static T* takeSamples(std::size_t count) {
        if (count == 0) {
            return nullptr;
        }
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(moduleBlockPool().take(count * sizeof(T)));
    }

    std::vector<T> adopted; // the samples of a buffer made from a vector given up
    T* const first;         // where the samples are
    const std::size_t count;
    const bool pooled; // first is a block of the module's pool (or null)
    mutable std::atomic<unsigned int> owners{1};
};

} // namespace tovandevkit
