// What the sample devices say about their buffers reaches the client through the library
// (device, InputStream::read, numeric converter, client), and buffers of devkit contract
// version 2 and of the current version are read both ways.
#include "DescribedHost.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using describedtest::DescribedHost;
using describedtest::ReadBuffer;
using tovandevkit::GapOrigin;
using tovandevkit::SampleClock;

std::int64_t monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<double> counter(double first, std::size_t count) {
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = first + static_cast<double>(i);
    }
    return values;
}

class SignalDescription : public ::testing::TestWithParam<unsigned int> {};

// Each buffer's first sample is stamped on the host's monotonic clock when the pace makes it
// due: between open and the read, a buffer's length apart; rate and one channel; only the last
// buffer ends the stream.
TEST_P(SignalDescription, StampsEachBufferOnTheMonotonicClockAndEndsTheStream) {
    DescribedHost host(SIGNAL_DEVICE_PATH, NUMERIC_CONVERTER_PATH, GetParam(), GetParam());
    const std::int64_t beforeOpen = monotonicNow();
    host.open({{"Waveform", "counter"},
               {"SampleRate", "2000"},
               {"BufferSize", "50"},
               {"TotalSamples", "200"}});
    const std::vector<ReadBuffer> buffers = host.read(200);
    const std::int64_t afterRead = monotonicNow();

    ASSERT_EQ(buffers.size(), 4u);
    EXPECT_EQ(DescribedHost::samplesOf(buffers), counter(0, 200));
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        SCOPED_TRACE(i);
        const tovandevkit::SampleDescription& description = buffers[i].description;
        ASSERT_TRUE(buffers[i].described);
        EXPECT_EQ(description.firstSampleClock, SampleClock::HOST_MONOTONIC);
        EXPECT_GE(description.firstSampleTime, beforeOpen);
        EXPECT_LE(description.firstSampleTime, afterRead);
        EXPECT_EQ(description.sampleRate, 2000.0);
        EXPECT_EQ(description.channelCount, 1u);
        EXPECT_FALSE(description.gapBefore || description.deviceOverflow);
        EXPECT_EQ(description.endOfStream, i + 1 == buffers.size());
        if (i > 0) { // 50 samples at 2000 per second: 25 ms, to the nanosecond's rounding
            EXPECT_NEAR(description.firstSampleTime - buffers[i - 1].description.firstSampleTime,
                        25000000, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, SignalDescription, ::testing::Values(1000u, 0u),
                         [](const ::testing::TestParamInfo<unsigned int>& info) {
                             return info.param == 0 ? "synchronous" : "asynchronous";
                         });

class LoopbackGap : public ::testing::TestWithParam<const char*> {};

// With WhenFull=drop the loopback moves every buffer at once: the full input stream refuses the
// third, the device warns, and the next buffer it delivers says that 8 samples were lost by the
// host's queue before it. Through a converter of contract version 2 the marked buffer (a current
// buffer in front of a version 2 one) still gives its samples.
TEST_P(LoopbackGap, WhatTheFullInputStreamRefusedIsAGapBeforeTheNextBuffer) {
    DescribedHost host(LOOPBACK_DEVICE_PATH, GetParam(), 10, 100);
    host.open({{"WhenFull", "drop"}});
    ASSERT_EQ(host.write({counter(0, 8), counter(8, 8), counter(16, 8)}), 24u);
    ASSERT_TRUE(
        fixture::eventually([&] { return host.messages.saw("tovan:loopback:samplesRefused"); }));

    const std::vector<ReadBuffer> kept = host.read(16);
    EXPECT_EQ(DescribedHost::samplesOf(kept), counter(0, 16));
    ASSERT_EQ(host.write({counter(24, 4)}), 4u);
    const std::vector<ReadBuffer> after = host.read(4);
    ASSERT_EQ(host.write({counter(28, 4)}), 4u);
    const std::vector<ReadBuffer> next = host.read(4);

    ASSERT_EQ(after.size(), 1u);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(after[0].samples, counter(24, 4));
    EXPECT_EQ(next[0].samples, counter(28, 4));
    if (!host.descriptions.isAvailable()) {
        return; // a version 2 converter tells no description
    }
    for (const ReadBuffer& buffer : kept) {
        EXPECT_FALSE(buffer.description.gapBefore);
    }
    ASSERT_TRUE(after[0].described);
    EXPECT_TRUE(after[0].description.gapBefore);
    EXPECT_EQ(after[0].description.lostCount, 8u);
    EXPECT_EQ(after[0].description.gapOrigin, GapOrigin::HOST_QUEUE);
    EXPECT_FALSE(next[0].description.gapBefore);
}

INSTANTIATE_TEST_SUITE_P(Converters, LoopbackGap,
                         ::testing::Values(NUMERIC_CONVERTER_PATH, FIXTURE_VERSION2_CONVERTER_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? "current" : "version2";
                         });

// Waiting for space, as by default, the loopback loses nothing however far the client writes
// ahead of the input stream's limit, and marks no gap.
TEST(LoopbackGap, WaitingForSpaceLosesNothing) {
    DescribedHost host(LOOPBACK_DEVICE_PATH, NUMERIC_CONVERTER_PATH, 10, 100);
    host.open({});
    ASSERT_EQ(host.write({counter(0, 8), counter(8, 8), counter(16, 8), counter(24, 8)}), 32u);
    const std::vector<ReadBuffer> buffers = host.read(32);
    EXPECT_EQ(DescribedHost::samplesOf(buffers), counter(0, 32));
    for (const ReadBuffer& buffer : buffers) {
        EXPECT_TRUE(buffer.described);
        EXPECT_FALSE(buffer.description.gapBefore);
    }
}

// Devices and converters of contract version 2 (fixture modules built against a frozen copy of
// that layout) and of the current version, paired every way: the samples always arrive, and a
// current converter describes a version 2 buffer as unknown time, one channel, no flags.
struct Pairing {
    const char* name;
    const char* device;
    const char* converter;
    bool clientWrites; // the counter goes out and loops back; else the signal device makes it
    bool describes;
    SampleClock clock;
    double sampleRate;
};

void PrintTo(const Pairing& pairing, std::ostream* out) { *out << pairing.name; }

class LayoutVersions : public ::testing::TestWithParam<Pairing> {};

TEST_P(LayoutVersions, SamplesArriveAndDescriptionsAreReadWhereTheyExist) {
    const Pairing& pairing = GetParam();
    DescribedHost host(pairing.device, pairing.converter, 1000, 1000);
    if (pairing.clientWrites) {
        host.open({});
        ASSERT_EQ(host.write({counter(0, 25), counter(25, 25), counter(50, 25), counter(75, 25)}),
                  100u);
    } else {
        host.open({{"Waveform", "counter"},
                   {"SampleRate", "5000"},
                   {"BufferSize", "25"},
                   {"TotalSamples", "100"}});
    }
    const std::vector<ReadBuffer> buffers = host.read(100);
    EXPECT_EQ(DescribedHost::samplesOf(buffers), counter(0, 100));
    ASSERT_EQ(buffers.size(), 4u);
    for (const ReadBuffer& buffer : buffers) {
        ASSERT_EQ(buffer.described, pairing.describes);
        if (!pairing.describes) {
            continue;
        }
        EXPECT_EQ(buffer.description.firstSampleClock, pairing.clock);
        EXPECT_EQ(buffer.description.sampleRate, pairing.sampleRate);
        EXPECT_EQ(buffer.description.channelCount, 1u);
        EXPECT_FALSE(buffer.description.gapBefore || buffer.description.deviceOverflow);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairings, LayoutVersions,
    ::testing::Values(
        Pairing{"current_device_current_converter", SIGNAL_DEVICE_PATH, NUMERIC_CONVERTER_PATH,
                false, true, SampleClock::HOST_MONOTONIC, 5000.0},
        Pairing{"current_device_version2_converter", SIGNAL_DEVICE_PATH,
                FIXTURE_VERSION2_CONVERTER_PATH, false, false, SampleClock::UNKNOWN, 0.0},
        Pairing{"version2_device_current_converter", FIXTURE_VERSION2_LOOPBACK_PATH,
                NUMERIC_CONVERTER_PATH, true, true, SampleClock::UNKNOWN, 0.0},
        Pairing{"current_loopback_version2_converter", LOOPBACK_DEVICE_PATH,
                FIXTURE_VERSION2_CONVERTER_PATH, true, false, SampleClock::UNKNOWN, 0.0},
        Pairing{"version2_device_version2_converter", FIXTURE_VERSION2_LOOPBACK_PATH,
                FIXTURE_VERSION2_CONVERTER_PATH, true, false, SampleClock::UNKNOWN, 0.0}),
    [](const ::testing::TestParamInfo<Pairing>& info) { return std::string(info.param.name); });

} // namespace
