// The SoapySDR device over the tests' SoapySDR driver (FixtureSoapyDriver.cpp): the samples and
// what each buffer says of them, the tuning it passes on, and the faults of a SoapySDR stream.
#include "DescribedHost.hpp"
#include "Eventually.hpp"
#include "SampleHost.hpp"

#include <tovandevkit/FrameBlock.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// SoapySDR loads its modules at the first device made, from these folders only.
const bool soapyFolders = [] {
    setenv("SOAPY_SDR_ROOT", SOAPY_TEST_ROOT, 1);
    setenv("SOAPY_SDR_PLUGIN_PATH", SOAPY_TEST_PLUGIN_PATH, 1);
    return true;
}();

using describedtest::DescribedHost;
using describedtest::ReadBuffer;
using Options = std::map<std::string, std::string>;

// A log file of the fixture's own, removed after the test.
class FixtureLog {
public:
    FixtureLog()
        : path(testing::TempDir() + "tovan-soapy-fixture-" + std::to_string(getpid()) + ".log") {
        std::remove(path.c_str());
    }
    ~FixtureLog() { std::remove(path.c_str()); }
    std::string text() const {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    const std::string path;
};

struct SoapyHost : DescribedHost {
    SoapyHost() : DescribedHost(SOAPY_DEVICE_PATH, NUMERIC_CONVERTER_PATH, 100000, 100000) {}
};

std::string fixtureArgs(const std::string& more) {
    return "driver=tovanfixture" + (more.empty() ? "" : "," + more);
}

// CS16 I/Q pairs of the counter arrive as two interleaved channels, I first, at the device's
// rate and with the host's clock when the device tells no time.
TEST(SoapyDevice, DeliversTheDevicesIQPairsAsTwoChannels) {
    SoapyHost host;
    host.open({{"Args", fixtureArgs("frames=64,rate=2000")}, {"BufferSize", "50"}});
    const std::vector<ReadBuffer> buffers = host.read(2 * 500);
    const std::vector<double> samples = DescribedHost::samplesOf(buffers);
    ASSERT_GE(samples.size(), 1000u);
    for (std::size_t frame = 0; frame < 500; ++frame) {
        ASSERT_EQ(samples[2 * frame], static_cast<double>(frame)) << "frame " << frame;
        ASSERT_EQ(samples[2 * frame + 1], -static_cast<double>(frame)) << "frame " << frame;
    }
    for (const ReadBuffer& buffer : buffers) {
        ASSERT_TRUE(buffer.described);
        EXPECT_LE(buffer.samples.size(), 2u * 50u); // at most BufferSize frames
        EXPECT_EQ(buffer.description.channelCount, 2u);
        EXPECT_EQ(buffer.description.sampleRate, 2000.0);
        EXPECT_EQ(buffer.description.firstSampleClock, tovandevkit::SampleClock::HOST_MONOTONIC);
        EXPECT_FALSE(buffer.description.gapBefore);
    }
}

// Through the frames converter a host sees the pairs as one complex channel of the device's own
// element type.
TEST(SoapyDevice, ComplexFormatsAreOneComplexChannelToATypedHost) {
    tovancore::Converter converter(FRAMES_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    tovancore::Channel channel(SOAPY_DEVICE_PATH, converter, handler, 100000, 100000);
    const std::string args = fixtureArgs("frames=64");
    std::map<std::string, void*> options{{"Args", const_cast<char*>(args.c_str())}};
    std::map<std::string, void*> custom;
    channel.init(options, custom);
    for (auto& property : custom) {
        delete[] static_cast<char*>(property.second);
    }
    channel.open({});
    std::vector<void*> data;
    ASSERT_TRUE(channel.getInputStream()->waitForData(1, 30.0));
    unsigned int countRead = 0;
    channel.getInputStream()->read(1, data, countRead);
    ASSERT_FALSE(data.empty());
    for (void* const datum : data) {
        auto* const block = static_cast<tovandevkit::FrameBlock*>(datum);
        EXPECT_TRUE(block->complexSamples);
        EXPECT_EQ(block->channels, 1u);
        EXPECT_EQ(block->elementType, tovandevkit::ElementType::INT16);
        block->release();
    }
    channel.close();
    channel.term();
}

// The device's time becomes each buffer's time on the device's clock.
TEST(SoapyDevice, TheDevicesTimeIsEachBuffersTime) {
    SoapyHost host;
    host.open({{"Args", fixtureArgs("frames=100,rate=1000,hasTime=1")}, {"Format", "CF32"}});
    const std::vector<ReadBuffer> buffers = host.read(2 * 300);
    ASSERT_GE(buffers.size(), 3u);
    std::int64_t expected = 5000000000LL;
    for (const ReadBuffer& buffer : buffers) {
        EXPECT_EQ(buffer.description.firstSampleClock, tovandevkit::SampleClock::DEVICE);
        EXPECT_EQ(buffer.description.firstSampleTime, expected);
        expected += static_cast<std::int64_t>(buffer.samples.size() / 2) * 1000000;
    }
}

// An overflow is a gap of unknown size, flagged as the device's overflow, on the next buffer,
// and a warning; timeouts are no error and lose nothing.
TEST(SoapyDevice, AnOverflowMarksTheNextBufferAndTimeoutsAreNoError) {
    SoapyHost host;
    host.open({{"Args", fixtureArgs("frames=10,overflowAt=3,timeoutEvery=2")}});
    const std::vector<ReadBuffer> buffers = host.read(2 * 100);
    ASSERT_GE(buffers.size(), 5u);
    int gaps = 0;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const tovandevkit::SampleDescription& description = buffers[i].description;
        if (description.gapBefore) {
            ++gaps;
            EXPECT_EQ(i, 3u);
            EXPECT_TRUE(description.deviceOverflow);
            EXPECT_EQ(description.gapOrigin, tovandevkit::GapOrigin::DEVICE);
            EXPECT_EQ(description.lostCount, tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN);
        }
    }
    EXPECT_EQ(gaps, 1);
    // No sample of the counter went missing around the timeouts.
    const std::vector<double> samples = DescribedHost::samplesOf(buffers);
    for (std::size_t frame = 0; 2 * frame < samples.size(); ++frame) {
        ASSERT_EQ(samples[2 * frame], static_cast<double>(frame));
    }
    EXPECT_TRUE(fixture::eventually([&] { return host.messages.saw("tovan:soapy:overflow"); }));
    EXPECT_FALSE(host.messages.saw("tovan:soapy:streamError"));
}

// Any other error of the stream ends the input, with an error message.
TEST(SoapyDevice, AStreamErrorEndsTheInput) {
    SoapyHost host;
    host.open({{"Args", fixtureArgs("frames=10,failAt=4")}});
    const std::vector<double> samples = DescribedHost::samplesOf(host.read(1000000));
    EXPECT_EQ(samples.size(), 2u * 40u);
    EXPECT_TRUE(host.channel.getInputStream()->isDeviceDone());
    EXPECT_TRUE(host.messages.saw("tovan:soapy:streamError"));
}

// Only the tuning options that were given reach the device, the named gains and the settings
// among them; the ones left out keep the device's own.
TEST(SoapyDevice, PassesOnTheTuningThatWasGivenAndNothingElse) {
    const FixtureLog log;
    {
        SoapyHost host;
        host.open({{"Args", fixtureArgs("log=" + log.path)},
                   {"SampleRate", "48000"},
                   {"Gain.LNA", "20"},
                   {"Antenna", "RX2"},
                   {"Setting.biastee", "true"}});
    }
    const std::string calls = log.text();
    EXPECT_NE(calls.find("setSampleRate 48000\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("setGain LNA 20\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("setAntenna RX2\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("writeSetting biastee true\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("setupStream rx CS16\n"), std::string::npos) << "the native format";
    EXPECT_EQ(calls.find("setFrequency"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("setGain 0"), std::string::npos) << calls;
}

// init reports what the chosen device offers.
TEST(SoapyDevice, InitReportsWhatTheDeviceOffers) {
    samplehost::SampleHost host(SOAPY_DEVICE_PATH, 1000, 1000);
    const std::map<std::string, std::string> properties = host.init({{"Args", fixtureArgs("")}});
    EXPECT_EQ(properties.at("Driver"), "tovanfixture");
    EXPECT_EQ(properties.at("Offers.Formats"), "CS16,CF32,CU8");
    EXPECT_EQ(properties.at("Offers.Antennas"), "RX1,RX2");
    EXPECT_EQ(properties.at("Offers.Gains"), "LNA,VGA");
    EXPECT_EQ(properties.at("Offers.SampleRates"), "1000-2000000");
    EXPECT_EQ(properties.at("Offers.Settings"), "biastee");
}

// What cannot be done is refused with a message that names it, before anything streams.
TEST(SoapyDevice, RefusesWhatTheDeviceCannotDo) {
    struct Case {
        Options options;
        const char* identifier;
        const char* words;
    };
    const Case cases[] = {
        {{{"Args", "driver=nosuchdriver"}}, "tovan:soapy:noDevice", "nosuchdriver"},
        {{{"Args", fixtureArgs("")}, {"Format", "CU8"}},
         "tovan:soapy:badFormat",
         "CS16, CF32, CU8"},
        {{{"Args", fixtureArgs("")}, {"Format", "CF64"}}, "tovan:soapy:badFormat", "CF64"},
        {{{"Args", fixtureArgs("")}, {"Channel", "3"}}, "tovan:soapy:badOptionValue", "channel 3"},
        {{{"Args", fixtureArgs("")}, {"Gain.LNA", "loud"}},
         "tovan:soapy:badOptionValue",
         "Gain.LNA"},
    };
    for (const Case& each : cases) {
        SoapyHost host;
        try {
            host.open(each.options);
            ADD_FAILURE() << "accepted " << each.identifier;
        } catch (const bravok::BkException& error) {
            EXPECT_STREQ(error.getIdentifier(), each.identifier);
            EXPECT_NE(std::string(error.getMessage()).find(each.words), std::string::npos)
                << error.getMessage();
        }
    }
}

// Output: the client's doubles become the stream's format at full scale, I/Q pairs in order, and
// the device's underflow a warning.
TEST(SoapyDevice, WritesTheClientsPairsAndReportsUnderflows) {
    const FixtureLog log;
    {
        SoapyHost host;
        host.open(
            {{"Args", fixtureArgs("log=" + log.path)}, {"Direction", "out"}, {"Format", "CF32"}});
        EXPECT_EQ(host.write({{0.25, -0.5, 0.0, 0.0}}), 4u);
        EXPECT_EQ(host.write({{0.125, 0.0, 1.0}}), 3u); // no whole pairs: dropped with a warning
        EXPECT_TRUE(
            fixture::eventually([&] { return host.messages.saw("tovan:soapy:underflow"); }));
        EXPECT_TRUE(
            fixture::eventually([&] { return host.messages.saw("tovan:soapy:oddBuffer"); }));
        EXPECT_TRUE(host.channel.getInputStream()->isDeviceDone()) << "no input when out only";
    }
    EXPECT_NE(log.text().find("writeStream 2 first 250 -500\n"), std::string::npos) << log.text();
}

} // namespace
