// The frames converter's conversions, asked of the loaded module as the input and output streams
// ask them: device buffers to frame blocks (the device's own samples, without a copy where the
// buffer shares them) and frame blocks to device buffers (values scaled to the device's type).
#include "FrameTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

namespace {

using framestest::blockOf;
using framestest::counting;
using framestest::HeldBlock;
using framestest::HeldBuffer;
using framestest::valuesOf;
using tovandevkit::ElementType;
using tovandevkit::FrameBlock;
using tovandevkit::GapOrigin;
using tovandevkit::SampleClock;

// A device buffer of count values of T, counting from 0, in channels channels.
template <typename T>
tovandevkit::SampleBuffer<T>* deviceBuffer(std::size_t count, unsigned int channels) {
    // The caller gets the one ownership of this new buffer and has to release it, by hand as in
    // readsTheDevicesOwnSamples or through a HeldBuffer.
    auto* const buffer = new tovandevkit::SampleBuffer<T>(counting<T>(count));
    // The count must divide by the channels to give whole frames: 12 values in 3 channels are 4
    // frames.
    buffer->setChannelCount(channels);
    return buffer;
}

// Reads a block from a buffer of T, releases the buffer as the input stream does right after
// the conversion, and checks that the block still holds the very samples (ASan sees any read of
// freed memory).
template <typename T>
void readsTheDevicesOwnSamples(tovancore::Converter& converter) {
    SCOPED_TRACE(tovandevkit::elementTypeName(tovandevkit::ElementTypeOf<T>::value));
    tovandevkit::SampleBuffer<T>* const buffer = deviceBuffer<T>(12, 3);
    // The address is kept so that it can be compared after the release; nothing is read through
    // this pointer.
    const T* const deviceSamples = buffer->data();
    const HeldBlock block = blockOf(converter, buffer);
    // Released before the first check, so from here on the block alone has to keep the samples
    // alive.
    buffer->release();

    // A fatal failure leaves just this helper; the test goes on with the next element type.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->elementType, tovandevkit::ElementTypeOf<T>::value);
    EXPECT_EQ(block->deviceElementType, block->elementType);
    EXPECT_FALSE(block->complexSamples);
    EXPECT_EQ(block->channels, 3u);
    EXPECT_EQ(block->frames, 4u);
    // The same address proves that nothing was copied, and the comparison of values below then
    // reads that memory through the block, after the buffer's release.
    EXPECT_EQ(block->samples, deviceSamples) << "the samples were copied";
    EXPECT_EQ(valuesOf<T>(*block), counting<T>(12));
}

TEST(FramesConverter, ReadsEveryElementTypeAsTheDevicesOwnSamplesWithoutACopy) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    readsTheDevicesOwnSamples<double>(converter);
    readsTheDevicesOwnSamples<float>(converter);
    readsTheDevicesOwnSamples<std::int32_t>(converter);
    readsTheDevicesOwnSamples<std::int16_t>(converter);
}

TEST(FramesConverter, ABlockCarriesTheBuffersTimeRateGapOverflowAndEnd) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    struct Case {
        SampleClock clock;
        std::int64_t time;
        std::uint64_t lost;
        GapOrigin origin;
        bool overflow;
        bool end;
    };
    // The rows differ in clock, origin and flags, so a field that was fixed or swapped would show.
    // The second has a negative time and the marker for an unknown loss, which both must come
    // through unchanged.
    const Case cases[] = {
        {SampleClock::HOST_MONOTONIC, 1234567890123, 17, GapOrigin::NETWORK, true, false},
        {SampleClock::DEVICE, -42, tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN,
         GapOrigin::DEVICE, false, true},
        {SampleClock::SYSTEM, 1767225600000000000, 4, GapOrigin::HOST_QUEUE, true, true},
    };
    for (const Case& said : cases) {
        SCOPED_TRACE(said.time);
        HeldBuffer buffer(deviceBuffer<float>(8, 2));
        // The setters belong to SampleBuffer, not to the interface that HeldBuffer holds. The cast
        // is valid because deviceBuffer<float> made exactly this type.
        auto& samples = static_cast<tovandevkit::SampleBuffer<float>&>(*buffer);
        samples.setFirstSampleTime(said.time, said.clock);
        samples.setSampleRate(48000.0);
        // Marks the gap along with its size and origin, which is why gapBefore is expected to be
        // true in every row.
        samples.markGap(said.lost, said.origin);
        if (said.overflow) {
            samples.markOverflow();
        }
        if (said.end) {
            samples.markEndOfStream();
        }
        const HeldBlock block = blockOf(converter, buffer.get());
        // The buffer goes before its description is checked, so the block must hold a description
        // of its own.
        buffer.reset();

        const tovandevkit::SampleDescription& read = block->description;
        EXPECT_EQ(read.firstSampleClock, said.clock);
        EXPECT_EQ(read.firstSampleTime, said.time);
        EXPECT_EQ(read.sampleRate, 48000.0);
        EXPECT_EQ(read.channelCount, 2u);
        EXPECT_TRUE(read.gapBefore);
        EXPECT_EQ(read.lostCount, said.lost);
        EXPECT_EQ(read.gapOrigin, said.origin);
        EXPECT_EQ(read.deviceOverflow, said.overflow);
        EXPECT_EQ(read.endOfStream, said.end);
    }
}

// Two complex channels: four values a frame, in-phase first. A reader that knows no complex
// samples (describeSamples, as every reader of version 3) sees four channels.
TEST(FramesConverter, ComplexPairsAreComplexChannelsAndTwoChannelsEachToAnOlderReader) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    HeldBuffer buffer(deviceBuffer<std::int16_t>(12, 4));
    static_cast<tovandevkit::SampleBuffer<std::int16_t>&>(*buffer).markComplexPairs();
    // Marking the pairs leaves the plain channel count at 4; the complex flag is asked for
    // separately, through hasComplexSamples.
    EXPECT_EQ(tovandevkit::describeSamples(buffer.get()).channelCount, 4u);

    const HeldBlock block = blockOf(converter, buffer.get());
    buffer.reset();
    EXPECT_TRUE(block->complexSamples);
    // 4 values a frame make 2 complex channels, and 12 values at 4 a frame make 3 frames.
    EXPECT_EQ(block->channels, 2u);
    EXPECT_EQ(block->frames, 3u);
    EXPECT_EQ(block->valuesPerFrame(), 4u);
    // The two counts differ on purpose: the block's channels counts complex channels, while its
    // description still counts the values of a frame.
    EXPECT_EQ(block->description.channelCount, 4u);
    EXPECT_EQ(valuesOf<std::int16_t>(*block), counting<std::int16_t>(12));
}

TEST(FramesConverter, AnOddChannelCountCannotHoldComplexPairs) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    // Complex samples take two values each, so 3 values a frame would leave one without its
    // partner.
    const HeldBuffer buffer(deviceBuffer<float>(6, 3));
    try {
        static_cast<tovandevkit::SampleBuffer<float>&>(*buffer).markComplexPairs();
        ADD_FAILURE() << "three channels took complex pairs";
    } catch (const bravok::BkException& error) {
        EXPECT_STREQ(error.getIdentifier(), "tovan:devkit:badChannelCount");
    }
    // The refused call must leave the buffer as it was, with no complex flag set.
    EXPECT_FALSE(tovandevkit::hasComplexSamples(buffer.get()));
}

// A devkit buffer that wraps another's samples cannot share them: the block copies them once
// and keeps them after both buffers have ended.
TEST(FramesConverter, ABufferThatCannotShareIsCopiedIntoTheBlock) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    // Supplies the count, type, samples and release, but nothing that shares the samples, so
    // shareSampleBuffer has only null to give for it.
    class Wrapping final : public tovandevkit::SampleBufferBase {
    public:
        explicit Wrapping(tovandevkit::SampleBuffer<std::int32_t>* inner) : inner(inner) {
            // Takes over the inner buffer's description, from which the block later learns of its
            // 2 channels.
            setDescription(tovandevkit::describeSamples(inner));
        }
        unsigned int getSampleCount() const override { return inner->getSampleCount(); }
        ElementType getElementType() const override { return ElementType::INT32; }
        const void* getSamples() const override { return inner->data(); }
        // The wrapper owns the inner buffer and ends it first. It then deletes itself, so it must
        // be made with new and not be touched after this call.
        void release() override {
            inner->release();
            delete this;
        }

    private:
        // Being private, it keeps a plain delete or an object on the stack from compiling, so the
        // inner buffer's release cannot be skipped.
        ~Wrapping() override = default;
        tovandevkit::SampleBuffer<std::int32_t>* const inner;
    };
    auto* const inner = deviceBuffer<std::int32_t>(10, 2);
    // From here the wrapper owns inner, and the test must not release it too.
    HeldBuffer buffer(new Wrapping(inner));
    EXPECT_EQ(tovandevkit::shareSampleBuffer(buffer.get()), nullptr);

    const HeldBlock block = blockOf(converter, buffer.get());
    // Has to come before the reset, which ends inner and with it the address compared here.
    EXPECT_NE(block->samples, static_cast<const void*>(inner->data()));
    buffer.reset();
    EXPECT_EQ(block->channels, 2u);
    EXPECT_EQ(block->frames, 5u);
    EXPECT_EQ(valuesOf<std::int32_t>(*block), counting<std::int32_t>(10));
}

// The block and the input stream are two owners of one buffer: whichever ends last ends it,
// on any thread, each exactly once (ASan and TSan see a double end, a leak or a race).
TEST(FramesConverter, TheLastOwnerEndsTheBufferOnWhicheverThread) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    // With blockFirst every block has ended before the first buffer is released, so the buffer's
    // owner is the last. Without it both threads release at the same time, and either may be the
    // last for a given buffer.
    for (const bool blockFirst : {true, false}) {
        SCOPED_TRACE(blockFirst);
        // Plain pointers, because each side calls release() itself, at a chosen point and on a
        // chosen thread.
        std::vector<tovanplugin::IDataBuffer*> buffers;
        std::vector<FrameBlock*> blocks;
        for (int i = 0; i < 64; ++i) {
            buffers.push_back(deviceBuffer<double>(256, 1));
            blocks.push_back(
                static_cast<FrameBlock*>(converter.convertDataToClient(buffers.back())));
        }
        std::thread blockOwner([&blocks] {
            for (FrameBlock* block : blocks) {
                // In the second round the main thread may be releasing this very buffer now; the
                // block's share must keep the values readable until its own release below.
                EXPECT_EQ(valuesOf<double>(*block), counting<double>(256));
                block->release();
            }
        });
        if (blockFirst) {
            blockOwner.join();
        }
        for (tovanplugin::IDataBuffer* buffer : buffers) {
            buffer->release();
        }
        if (!blockFirst) {
            // Joined in either order before blocks leaves its scope, as the thread uses that
            // vector by reference.
            blockOwner.join();
        }
    }
}

TEST(FramesConverter, ABufferOfNoDevkitIsRefused) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    // Has the plain interface alone, so the converter cannot learn an element type or find
    // samples. It lives on the stack, hence the release that does nothing.
    class Bare final : public tovanplugin::IDataBuffer {
    public:
        unsigned int getCount() const override { return 4; }
        void release() override {}
    } bare;
    try {
        converter.convertDataToClient(&bare);
        ADD_FAILURE() << "a foreign buffer was read";
    } catch (const bravok::BkException& error) {
        EXPECT_STREQ(error.getIdentifier(), "tovan:frames:unreadableBuffer");
    }
    // Null is no error: it gives null back, and the converter still works after the refusal.
    EXPECT_EQ(converter.convertDataToClient(nullptr), nullptr);
}

// The device's buffer made from a client's block, which the caller owns.
HeldBuffer bufferFrom(tovancore::Converter& converter, const FrameBlock& block) {
    // The block stays the caller's, and the tests pass blocks from their own stack; only the
    // buffer returned is owned by the HeldBuffer.
    return HeldBuffer(converter.convertDataFromClient(&block));
}

// Writes values as a block of one channel for a device of type To and compares the result exactly,
// with no tolerance. A buffer of another type than To gives an empty vector in valuesOf and so
// fails as well.
template <typename From, typename To>
void writesAs(tovancore::Converter& converter, const std::vector<From>& values,
              const std::vector<To>& expected) {
    SCOPED_TRACE(
        std::string(tovandevkit::elementTypeName(tovandevkit::ElementTypeOf<From>::value)) +
        " to " + tovandevkit::elementTypeName(tovandevkit::ElementTypeOf<To>::value));
    FrameBlock block(values.data(), 1, static_cast<unsigned int>(values.size()));
    // This field chooses the target type of the conversion; the values themselves stay of type
    // From.
    block.deviceElementType = tovandevkit::ElementTypeOf<To>::value;
    const HeldBuffer buffer = bufferFrom(converter, block);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(valuesOf<To>(buffer.get()), expected);
}

// ±1.0 is full scale; beyond it clips, NaN is 0, halves round to even; integers become floats
// divided by 2^15 or 2^31, and change width by 16 bits, rounding down.
TEST(FramesConverter, WritesScaleFloatsToTheFullScaleOfIntegerTypesAndClip) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<double> floats{1.0, -1.0, 0.5, 0.0, 1.5, -1.5, nan, infinity, -infinity};
    // The factor is 32767: 0.5 gives 16383.5, which rounds to the even 16384, and -1.0 gives
    // -32767. The lowest value, -32768, is reached by clipping, as -1.5 shows.
    writesAs<double, std::int16_t>(converter, floats,
                                   {32767, -32767, 16384, 0, 32767, -32768, 0, 32767, -32768});
    // The same with 2147483647: 0.5 gives 1073741823.5 and so 1073741824. The minimum is written
    // as a difference because 2147483648 does not fit an int.
    writesAs<double, std::int32_t>(converter, floats,
                                   {2147483647, -2147483647, 1073741824, 0, 2147483647,
                                    -2147483647 - 1, 0, 2147483647, -2147483647 - 1});
    // 0.25 times 32767 is 8191.75, which rounds to 8192.
    writesAs<float, std::int16_t>(converter, {0.25f, -0.25f, 2.0f}, {8192, -8192, 32767});
    // This way the divisor is 32768, not 32767, so the two directions are not exact inverses:
    // 32767 becomes 32767/32768, and writing that as int16 would give 32766.
    writesAs<std::int16_t, double>(converter, {-32768, 16384, 32767, 0},
                                   {-1.0, 0.5, 32767.0 / 32768.0, 0.0});
    writesAs<std::int32_t, float>(converter, {-2147483647 - 1, 1073741824}, {-1.0f, 0.5f});
    // Widening multiplies by 65536, so 32767 becomes 2147418112 and not the largest int32.
    writesAs<std::int16_t, std::int32_t>(converter, {-32768, -1, 1, 32767},
                                         {-2147483647 - 1, -65536, 65536, 2147418112});
    // -65537 / 65536 is just below -1 and rounds down to -2, where cutting off the fraction would
    // give -1. In the same way -1 stays -1 instead of becoming 0, and 196613 gives 3.
    writesAs<std::int32_t, std::int16_t>(converter, {-2147483647 - 1, -65537, -1, 65536 * 3 + 5},
                                         {-32768, -2, -1, 3});
    // Between floating types nothing is scaled or clipped: -2.5 stays, and 1e300, too large for a
    // float, becomes infinity.
    writesAs<double, float>(converter, {0.1, -2.5, 1e300},
                            {0.1f, -2.5f, std::numeric_limits<float>::infinity()});
    writesAs<float, float>(converter, {0.1f, 7.0f}, {0.1f, 7.0f});
}

// The buffer says what the block said, with the block's channels (each complex one twice).
TEST(FramesConverter, AWrittenBufferSaysTheBlocksChannelsComplexFlagAndTime) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    const std::vector<float> iq = counting<float>(12);
    // 2 complex channels of 3 frames take 2 * 3 * 2 = 12 values, the size of iq.
    FrameBlock block(iq.data(), 2, 3, true);
    block.description.firstSampleTime = 987654321;
    block.description.firstSampleClock = SampleClock::HOST_MONOTONIC;
    block.description.sampleRate = 1e6;
    block.description.channelCount = 7; // not the block's: ignored
    block.description.deviceOverflow = true;
    const HeldBuffer buffer = bufferFrom(converter, block);

    ASSERT_EQ(buffer->getCount(), 12u);
    const tovandevkit::SampleDescription said = tovandevkit::describeSamples(buffer.get());
    // 2 complex channels are 4 values a frame; the 7 put into the description above must not
    // appear here.
    EXPECT_EQ(said.channelCount, 4u);
    EXPECT_TRUE(tovandevkit::hasComplexSamples(buffer.get()));
    EXPECT_EQ(said.firstSampleTime, 987654321);
    EXPECT_EQ(said.firstSampleClock, SampleClock::HOST_MONOTONIC);
    EXPECT_EQ(said.sampleRate, 1e6);
    EXPECT_TRUE(said.deviceOverflow);
    EXPECT_FALSE(said.gapBefore || said.endOfStream);
    // The values reach 11.0, far beyond full scale, and stay as they are because the device type
    // is float too.
    EXPECT_EQ(valuesOf<float>(buffer.get()), iq);
}

TEST(FramesConverter, ABlockItCannotWriteIsRefusedAndNullWritesNothing) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    const std::vector<double> values(4, 0.5);
    // Each of these blocks is wrong in one respect only, so each refusal tests a check of its own.
    FrameBlock noChannel(values.data(), 0, 4);
    FrameBlock noSamples(values.data(), 1, 4);
    // Frames and channels still promise 4 values, so the missing pointer has to be noticed before
    // any of them is read.
    noSamples.samples = nullptr;
    FrameBlock unknownType(values.data(), 1, 4);
    unknownType.elementType = static_cast<ElementType>(99);
    FrameBlock unknownDeviceType(values.data(), 1, 4);
    // Both types are checked: the one the values have, above, and the one the device is to get,
    // here.
    unknownDeviceType.deviceElementType = static_cast<ElementType>(0);
    // 2 channels * 2^31 frames * 2 values are 2^33, more than a 32-bit count can hold. Multiplied
    // in 32 bits the product would wrap to 0 and pass for an empty block, which is allowed.
    FrameBlock tooLarge(values.data(), 2, 0x80000000u, true); // never read: refused first
    for (const FrameBlock* block :
         {&noChannel, &noSamples, &unknownType, &unknownDeviceType, &tooLarge}) {
        try {
            // If a buffer is made after all, the temporary HeldBuffer releases it at once.
            bufferFrom(converter, *block);
            ADD_FAILURE() << "a block of " << block->channels << " channels, " << block->frames
                          << " frames was written";
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), "tovan:frames:badBlock");
        }
    }
    EXPECT_EQ(converter.convertDataFromClient(nullptr), nullptr);
    // No frames is valid where no channels is not: the result is a real buffer with a count of 0,
    // unlike the null that a null block gives.
    const FrameBlock empty(values.data(), 2, 0);
    EXPECT_EQ(bufferFrom(converter, empty)->getCount(), 0u);
}

} // namespace
