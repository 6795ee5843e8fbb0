// Frames carried round by a loopback device through the library, the frames converter on both
// sides: every element type, several channels, complex samples, the time and overflow the client
// wrote, the gaps the full input stream made, and a device of devkit contract version 2.
#include "FrameTestSupport.hpp"

#include "Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

using framestest::counting;
using framestest::HeldBlock;
using framestest::valuesOf;
using tovandevkit::ElementType;
using tovandevkit::FrameBlock;
using tovandevkit::GapOrigin;
using tovandevkit::SampleClock;

// Counts the loopback's warnings that the input stream refused samples; releases every record.
class RefusalCounter : public tovancore::Channel::IEventHandler {
public:
    std::atomic<int> refusals{0};

private:
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override {
        if (std::strcmp(info->getIdentifier(), "tovan:loopback:samplesRefused") == 0) {
            ++refusals;
        }
        info->release();
    }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override { info->release(); }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override { info->release(); }
    void dataReceived(unsigned int) override {}
    void dataSent(unsigned int) override {}
};

// A channel on a loopback device, frames both ways.
class FramesLoop {
public:
    FramesLoop(const char* device, unsigned int inputLimit, unsigned int outputLimit,
               const std::map<std::string, std::string>& options = {})
        : channel(device, converter, handler, inputLimit, outputLimit) {
        std::map<std::string, void*> texts;
        for (const auto& option : options) {
            texts[option.first] = const_cast<char*>(option.second.c_str());
        }
        channel.open(texts);
    }
    ~FramesLoop() { finish(); }

    void finish() {
        if (!finished) {
            finished = true;
            channel.close();
            channel.term();
        }
    }

    unsigned int write(const FrameBlock& block) {
        return channel.getOutputStream()->write({const_cast<FrameBlock*>(&block)});
    }

    // The next block, once at least one is queued; null when none came within the deadline.
    HeldBlock readOne() {
        tovancore::InputStream& input = *channel.getInputStream();
        if (!input.waitForData(1, 30.0)) {
            return nullptr;
        }
        std::vector<void*> data;
        unsigned int countRead = 0;
        input.read(1, data, countRead);
        EXPECT_EQ(data.size(), 1u);
        return data.empty() ? nullptr : HeldBlock(static_cast<FrameBlock*>(data.front()));
    }

    tovancore::Converter converter{FRAMES_CONVERTER_PATH};
    RefusalCounter handler;
    tovancore::Channel channel;

private:
    bool finished = false;
};

std::int64_t monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One block of T, two channels (complex or not), stamped now, written and read back: the block
// read holds the values, channels, type and description written.
template <typename T>
void goesRound(FramesLoop& loop, bool complex) {
    SCOPED_TRACE(std::string(tovandevkit::elementTypeName(tovandevkit::ElementTypeOf<T>::value)) +
                 (complex ? " complex" : ""));
    const std::vector<T> values = counting<T>(complex ? 40 : 20, -3);
    FrameBlock written(values.data(), 2, 10, complex);
    written.description.firstSampleTime = monotonicNow();
    written.description.firstSampleClock = SampleClock::HOST_MONOTONIC;
    written.description.sampleRate = 250000.0;
    written.description.deviceOverflow = complex;
    ASSERT_EQ(loop.write(written), static_cast<unsigned int>(values.size()));

    const HeldBlock read = loop.readOne();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->elementType, tovandevkit::ElementTypeOf<T>::value);
    EXPECT_EQ(read->complexSamples, complex);
    EXPECT_EQ(read->channels, 2u);
    EXPECT_EQ(read->frames, 10u);
    EXPECT_EQ(valuesOf<T>(*read), values);
    EXPECT_EQ(read->description.firstSampleTime, written.description.firstSampleTime);
    EXPECT_EQ(read->description.firstSampleClock, SampleClock::HOST_MONOTONIC);
    EXPECT_EQ(read->description.sampleRate, 250000.0);
    EXPECT_EQ(read->description.deviceOverflow, complex);
    EXPECT_FALSE(read->description.gapBefore || read->description.endOfStream);
}

TEST(FramesChannel, EveryTypeRealAndComplexGoesRoundWithItsTimeAndOverflow) {
    FramesLoop loop(LOOPBACK_DEVICE_PATH, 1000, 1000);
    for (const bool complex : {false, true}) {
        goesRound<double>(loop, complex);
        goesRound<float>(loop, complex);
        goesRound<std::int32_t>(loop, complex);
        goesRound<std::int16_t>(loop, complex);
    }
}

// Float frames written to a device that takes int16: full scale, and back as the device's int16.
TEST(FramesChannel, ADeviceOfAnotherTypeGetsItsOwnTypeAtFullScale) {
    FramesLoop loop(LOOPBACK_DEVICE_PATH, 1000, 1000);
    const std::vector<float> values{1.0f, -1.0f, 0.5f, -0.5f, 3.0f, 0.0f};
    FrameBlock written(values.data(), 3, 2);
    written.deviceElementType = ElementType::INT16;
    ASSERT_EQ(loop.write(written), 6u);
    const HeldBlock read = loop.readOne();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->channels, 3u);
    EXPECT_EQ(valuesOf<std::int16_t>(*read),
              (std::vector<std::int16_t>{32767, -32767, 16384, -16384, 32767, 0}));
}

// A host that echoes what it read writes the block it was handed: the same frames, type and
// description go round again.
TEST(FramesChannel, ABlockReadCanBeWrittenBackAsItIs) {
    FramesLoop loop(LOOPBACK_DEVICE_PATH, 1000, 1000);
    const std::vector<std::int32_t> values = counting<std::int32_t>(30, -15);
    FrameBlock written(values.data(), 3, 10);
    written.description.firstSampleTime = 77;
    written.description.firstSampleClock = SampleClock::DEVICE;
    ASSERT_EQ(loop.write(written), 30u);
    const HeldBlock first = loop.readOne();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(loop.write(*first), 30u);
    const HeldBlock echoed = loop.readOne();
    ASSERT_NE(echoed, nullptr);
    EXPECT_NE(echoed->samples, first->samples);
    EXPECT_EQ(valuesOf<std::int32_t>(*echoed), values);
    EXPECT_EQ(echoed->channels, 3u);
    EXPECT_EQ(echoed->description.firstSampleTime, 77);
    EXPECT_EQ(echoed->description.firstSampleClock, SampleClock::DEVICE);
}

// With WhenFull=drop the loopback moves each block at once: the input stream, room for one
// block, refuses the second, and the next block delivered says that its values were lost by the
// host's queue. That block wraps the written one, so its samples are a copy, still whole.
TEST(FramesChannel, WhatTheFullInputStreamRefusedReachesTheNextBlockAsAGap) {
    FramesLoop loop(LOOPBACK_DEVICE_PATH, 8, 100, {{"WhenFull", "drop"}});
    const std::vector<std::int16_t> first = counting<std::int16_t>(8);
    const std::vector<std::int16_t> refused = counting<std::int16_t>(8, 100);
    const std::vector<std::int16_t> after = counting<std::int16_t>(8, 200);
    ASSERT_EQ(loop.write(FrameBlock(first.data(), 2, 4)), 8u);
    ASSERT_EQ(loop.write(FrameBlock(refused.data(), 2, 4)), 8u);
    ASSERT_TRUE(fixture::eventually([&] { return loop.handler.refusals.load() > 0; }));

    const HeldBlock kept = loop.readOne();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(valuesOf<std::int16_t>(*kept), first);
    EXPECT_FALSE(kept->description.gapBefore);
    ASSERT_EQ(loop.write(FrameBlock(after.data(), 2, 4)), 8u);
    const HeldBlock next = loop.readOne();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(valuesOf<std::int16_t>(*next), after);
    EXPECT_EQ(next->channels, 2u);
    EXPECT_TRUE(next->description.gapBefore);
    EXPECT_EQ(next->description.gapOrigin, GapOrigin::HOST_QUEUE);
    EXPECT_EQ(next->description.lostCount, 8u);
}

// A device built against devkit contract version 2 reads the written buffers through its old
// slots and hands back new buffers of doubles that say nothing and cannot share: copied, one
// channel, no time.
TEST(FramesChannel, ADeviceOfContractVersion2StillGivesItsSamples) {
    FramesLoop loop(FIXTURE_VERSION2_LOOPBACK_PATH, 1000, 1000);
    const std::vector<float> values = counting<float>(24);
    ASSERT_EQ(loop.write(FrameBlock(values.data(), 2, 6, true)), 24u);
    const HeldBlock read = loop.readOne();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(valuesOf<double>(*read), counting<double>(24));
    EXPECT_FALSE(read->complexSamples);
    EXPECT_EQ(read->channels, 1u);
    EXPECT_EQ(read->frames, 24u);
    EXPECT_EQ(read->description.firstSampleClock, SampleClock::UNKNOWN);
}

// Blocks kept past many reads and released after the channel has closed and termed (the
// modules are still loaded): each holds its own samples to the end.
TEST(FramesChannel, BlocksKeptPastTheirReadsHoldTheirSamplesToTheEnd) {
    std::vector<HeldBlock> kept;
    std::vector<std::vector<std::int32_t>> written;
    {
        FramesLoop loop(LOOPBACK_DEVICE_PATH, 1000, 1000);
        for (int i = 0; i < 32; ++i) {
            written.push_back(counting<std::int32_t>(64, i * 1000));
            ASSERT_EQ(loop.write(FrameBlock(written.back().data(), 4, 16)), 64u);
            kept.push_back(loop.readOne());
            ASSERT_NE(kept.back(), nullptr);
        }
        loop.finish();
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(valuesOf<std::int32_t>(*kept[i]), written[i]) << i;
        }
        kept.clear();
    }
}

} // namespace
