// What a sample buffer says about its samples, as its maker sets it and a reader reads it back,
// and what a reader makes of buffers that say nothing. (Buffers of contract version 2 come from
// modules built against that layout: tests/tool/BufferDescriptionTest.cpp.)
#include <tovandevkit/SampleBuffer.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace {

using tovandevkit::GapOrigin;
using tovandevkit::SampleClock;
using tovandevkit::SampleDescription;

// Lets a unique_ptr give a buffer back through release() instead of delete, also when a test
// leaves early.
template <typename Buffer>
struct Releasing {
    void operator()(Buffer* buffer) const { buffer->release(); }
};
template <typename T>
using Held = std::unique_ptr<tovandevkit::SampleBuffer<T>, Releasing<tovandevkit::SampleBuffer<T>>>;

// The count is of samples over all channels together, not of frames.
template <typename T>
Held<T> bufferOf(std::size_t count) {
    return Held<T>(new tovandevkit::SampleBuffer<T>(count));
}

TEST(SampleDescription, WhatTheMakerSetsIsWhatAReaderReads) {
    // Six samples in three channels make two whole frames, so the channel count below is accepted.
    // The values set differ from what a silent buffer reads as, so a setter without effect would
    // be noticed.
    const Held<std::int16_t> buffer = bufferOf<std::int16_t>(6);
    buffer->setFirstSampleTime(-42, SampleClock::DEVICE);
    buffer->setSampleRate(48000.0);
    buffer->setChannelCount(3);
    buffer->markGap(17, GapOrigin::NETWORK);
    buffer->markEndOfStream();
    buffer->markOverflow();

    // Reading a description must leave errno alone. It is set to a known nonzero value just before
    // the call, so both a reset to 0 and a new error would show.
    errno = EDOM;
    const SampleDescription read = tovandevkit::describeSamples(buffer.get());
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(read.firstSampleTime, -42);
    EXPECT_EQ(read.firstSampleClock, SampleClock::DEVICE);
    EXPECT_EQ(read.sampleRate, 48000.0);
    EXPECT_EQ(read.channelCount, 3u);
    EXPECT_TRUE(read.gapBefore);
    EXPECT_EQ(read.gapOrigin, GapOrigin::NETWORK);
    EXPECT_EQ(read.lostCount, 17u);
    EXPECT_TRUE(read.endOfStream);
    EXPECT_TRUE(read.deviceOverflow);
}

// A buffer whose maker said nothing, one that no devkit module made and no buffer at all:
// unknown time and rate, one channel, no flags.
TEST(SampleDescription, BuffersThatSayNothingReadAsTheDefaults) {
    // A buffer with nothing but the plain interface. It lives on the stack, so its release() has
    // nothing to free.
    class Bare final : public tovanplugin::IDataBuffer {
    public:
        unsigned int getCount() const override { return 4; }
        void release() override {}
    } bare;
    const Held<double> silent = bufferOf<double>(4);
    const tovanplugin::IDataBuffer* const cases[] = {silent.get(), &bare, nullptr};
    for (const tovanplugin::IDataBuffer* buffer : cases) {
        const SampleDescription read = tovandevkit::describeSamples(buffer);
        // An unknown clock is what marks the time as unknown, so the time itself is not checked.
        EXPECT_EQ(read.firstSampleClock, SampleClock::UNKNOWN);
        EXPECT_EQ(read.sampleRate, 0.0);
        EXPECT_EQ(read.channelCount, 1u);
        EXPECT_FALSE(read.gapBefore || read.endOfStream || read.deviceOverflow);
    }
}

TEST(SampleDescription, GapsMarkedTwiceAddUpUnlessOneIsOfUnknownSize) {
    struct Case {
        std::uint64_t first;
        std::uint64_t second;
        std::uint64_t lost;
    };
    // Known sizes are summed, 5 and 7 giving 12. Once either mark is of unknown size the total is
    // unknown too, in whichever order they come.
    const std::uint64_t unknown = SampleDescription::LOST_COUNT_UNKNOWN;
    for (const Case& marks :
         {Case{5, 7, 12}, Case{5, unknown, unknown}, Case{unknown, 7, unknown}}) {
        // Marks add up within a buffer, so each case needs a new one.
        const Held<double> buffer = bufferOf<double>(1);
        buffer->markGap(marks.first, GapOrigin::DEVICE);
        buffer->markGap(marks.second, GapOrigin::HOST_QUEUE);
        const SampleDescription read = tovandevkit::describeSamples(buffer.get());
        EXPECT_EQ(read.lostCount, marks.lost) << marks.first << " then " << marks.second;
        // Sizes are combined, but the origin is simply that of the later mark.
        EXPECT_EQ(read.gapOrigin, GapOrigin::HOST_QUEUE);
    }
}

TEST(SampleDescription, AChannelCountMustMakeWholeFrames) {
    const Held<std::int32_t> buffer = bufferOf<std::int32_t>(6);
    // Zero channels can form no frame, and six samples in four channels would leave two over.
    for (const unsigned int channels : {0u, 4u}) {
        try {
            buffer->setChannelCount(channels);
            ADD_FAILURE() << channels << " channels were taken";
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), "tovan:devkit:badChannelCount");
        }
    }
    // The same buffer, after both refusals, still takes a count that fits: two channels make three
    // frames.
    buffer->setChannelCount(2);
    EXPECT_EQ(tovandevkit::describeSamples(buffer.get()).channelCount, 2u);
}

// A buffer made unfilled, for a maker that sets every sample, holds what the maker set, of the
// count asked, and is shared and ended as any other: the last owner's release ends it (the
// sanitizer jobs see a leak or a double end).
TEST(SampleBufferUnfilled, HoldsWhatTheMakerSetsAndIsSharedAsAnyOther) {
    auto* const buffer =
        new tovandevkit::SampleBuffer<std::int16_t>(5, tovandevkit::UNFILLED_SAMPLES);
    for (std::size_t i = 0; i < buffer->size(); ++i) {
        buffer->data()[i] = static_cast<std::int16_t>(100 + i);
    }
    buffer->setChannelCount(5);
    EXPECT_EQ(buffer->getCount(), 5u);
    tovandevkit::ISampleBuffer* const shared = tovandevkit::shareSampleBuffer(buffer);
    ASSERT_EQ(shared, buffer); // the very buffer, one more owner
    buffer->release();
    const auto* const samples = static_cast<const std::int16_t*>(
        tovandevkit::readSampleBuffer(*shared, "test").getSamples());
    for (std::int16_t i = 0; i < 5; ++i) {
        EXPECT_EQ(samples[i], 100 + i);
    }
    shared->release();
}

TEST(SampleBufferUnfilled, AnEmptyBufferHasNoSamples) {
    auto* const buffer = new tovandevkit::SampleBuffer<double>(0, tovandevkit::UNFILLED_SAMPLES);
    EXPECT_EQ(buffer->getCount(), 0u);
    EXPECT_EQ(buffer->size(), 0u);
    buffer->release();
}

} // namespace
