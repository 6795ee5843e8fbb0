// The audio device through the public API, against a JACK server of the test's own (its dummy
// driver), with the device's output port connected to its input port: what is played comes back.
#include "DeviceTest.hpp"
#include "Eventually.hpp"
#include "JackServer.hpp"
#include "ToneMeter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>

namespace {

using audiotest::JackServer;
using devicetest::DescribedBuffer;
using devicetest::DeviceHost;
using devicetest::failureOf;
using devicetest::Options;

constexpr double RATE = 48000.0;

double fullScaleOf(const std::string& format) {
    return format == "int16" ? 32768.0 : format == "int32" ? 2147483648.0 : 1.0;
}

Options jackOptions(const std::string& format, const std::string& direction = "both") {
    return {{"HostApi", "JACK"}, {"Device", "system"},    {"Direction", direction},
            {"Channels", "1"},   {"SampleRate", "48000"}, {"BufferSize", "256"},
            {"Latency", "low"},  {"SampleFormat", format}};
}

std::vector<double> joined(const std::vector<DescribedBuffer>& buffers) {
    std::vector<double> all;
    for (const DescribedBuffer& buffer : buffers) {
        all.insert(all.end(), buffer.samples.begin(), buffer.samples.end());
    }
    return all;
}

class AudioDeviceTest : public ::testing::Test {
protected:
    // Opens host with options; what PortAudio refused is the failure's message.
    static void start(DeviceHost& host, const Options& options) {
        try {
            host.init(options);
            host.open();
        } catch (const bravok::BkException& error) {
            FAIL() << error.getIdentifier() << ": " << error.getMessage();
        }
    }

    void SetUp() override {
        std::string whyNot;
        if (!(alone() ? server.startAlone(whyNot) : server.start(whyNot))) {
            GTEST_SKIP() << "skipped: no JACK server could start here: " << whyNot;
        }
    }

    // The device's output port played into its input port, the dummy capture port left out.
    void loopBack() {
        ASSERT_TRUE(server.awaitPorts("PortAudio:out", 1) && server.awaitPorts("PortAudio:in", 1))
            << "the device's ports did not appear";
        const std::vector<std::string> outs = server.ports("PortAudio:out");
        const std::vector<std::string> ins = server.ports("PortAudio:in");
        const std::string listed = server.connections();
        ASSERT_EQ(outs.size(), 1u) << listed;
        ASSERT_EQ(ins.size(), 1u) << listed;
        ASSERT_TRUE(server.connect(outs.front(), ins.front()));
    }

    virtual bool alone() const { return false; }

    JackServer server;
};

// A server that goes away under the device, whose JACK client then never leaves.
class AudioServerGone : public AudioDeviceTest {
protected:
    bool alone() const override { return true; }
};

class AudioToneLoop : public AudioDeviceTest, public ::testing::WithParamInterface<const char*> {};

// A 1 kHz tone at half of full scale, written to the output, comes back on the input at the same
// frequency (within 1 Hz) and level (within 1 dB), in buffers that say their rate, channels and
// times on the host's clock, one after the other without a gap but those of the server's own
// overflows.
TEST_P(AudioToneLoop, ToneWrittenComesBackAtItsFrequencyAndLevel) {
    const std::string format = GetParam();
    DeviceHost host(AUDIO_DEVICE_PATH, 1000000, 1000000);
    ASSERT_NO_FATAL_FAILURE(start(host, jackOptions(format)));
    loopBack();
    const std::int64_t opened = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
    ASSERT_TRUE(host.writeSamples(audiotest::sine(1000.0, 0.5, RATE, 48000), 4800));
    const std::vector<DescribedBuffer> buffers = host.readDescribed(96000);
    const double scale = fullScaleOf(format);
    std::vector<double> samples = joined(buffers);
    for (double& sample : samples) {
        sample /= scale;
    }
    const audiotest::ToneReading tone = audiotest::readTone(samples, RATE, 0.05, 0.05, 0.5);
    double peak = 0.0;
    for (const double sample : samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    const std::string connections = server.connections();
    ASSERT_TRUE(tone.found) << "no tone came back in " << samples.size() << " samples (peak "
                            << peak << ")\n"
                            << connections << host.log.dump();
    EXPECT_NEAR(tone.frequency, 1000.0, 1.0);
    EXPECT_NEAR(20.0 * std::log10(tone.amplitude / 0.5), 0.0, 1.0);

    std::int64_t lastTime = 0;
    for (const DescribedBuffer& buffer : buffers) {
        ASSERT_TRUE(buffer.described);
        EXPECT_EQ(buffer.description.sampleRate, RATE);
        EXPECT_EQ(buffer.description.channelCount, 1u);
        // A JACK server without real-time scheduling runs late on a busy machine (an xrun):
        // PortAudio says paInputOverflow, and the device marks it. No gap is the device's own.
        EXPECT_TRUE(!buffer.description.gapBefore || buffer.description.deviceOverflow)
            << "lost " << buffer.description.lostCount << " by "
            << static_cast<int>(buffer.description.gapOrigin) << ", overflow "
            << buffer.description.deviceOverflow << "\n"
            << host.log.dump();
        EXPECT_EQ(buffer.description.firstSampleClock, tovandevkit::SampleClock::HOST_MONOTONIC);
        EXPECT_GT(buffer.description.firstSampleTime, lastTime);
        lastTime = buffer.description.firstSampleTime;
    }
    EXPECT_GT(buffers.front().description.firstSampleTime, opened - 1000000000);
    host.close();
    EXPECT_EQ(host.log.awaitProperty("SamplesRefused"), "0");
    EXPECT_EQ(host.log.awaitProperty("FramesPlayed"), "48000"); // to its end, before the close
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioToneLoop, ::testing::Values("int16", "int32", "float32"));

// A host that stops reading for a second: the input stream's queue fills, and the buffer after
// the pause marks a gap lost by the host's queue of just the samples refused. Every frame the
// device received is either read or counted lost; none is lost anywhere else, and the times on
// either side of the gap lie the lost samples' duration apart.
TEST_F(AudioDeviceTest, HostThatStopsReadingGetsAGapOfTheLostCount) {
    DeviceHost host(AUDIO_DEVICE_PATH, 4800, 65536);
    ASSERT_NO_FATAL_FAILURE(start(host, jackOptions("int16", "in")));
    std::vector<DescribedBuffer> buffers = host.readDescribed(9600);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<DescribedBuffer> after = host.readDescribed(9600);
    buffers.insert(buffers.end(), after.begin(), after.end());
    host.close();
    const std::vector<DescribedBuffer> rest = host.readDescribed(0);
    buffers.insert(buffers.end(), rest.begin(), rest.end());
    const std::string received = host.log.awaitProperty("FramesReceived");
    ASSERT_FALSE(received.empty()) << host.log.dump();

    std::uint64_t read = 0;
    std::uint64_t lost = 0;
    std::size_t gaps = 0;
    bool overflowed = false; // the server ran late: its overflows lose what no count tells
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const tovandevkit::SampleDescription& description = buffers[i].description;
        read += buffers[i].samples.size();
        overflowed = overflowed || description.deviceOverflow;
        if (!description.gapBefore) {
            continue;
        }
        if (description.deviceOverflow) { // the count then holds the overflow's too, if known
            gaps += description.gapOrigin == tovandevkit::GapOrigin::HOST_QUEUE ? 1 : 0;
            continue;
        }
        ++gaps;
        EXPECT_EQ(description.gapOrigin, tovandevkit::GapOrigin::HOST_QUEUE);
        ASSERT_NE(description.lostCount, tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN);
        lost += description.lostCount;
        ASSERT_GT(i, 0u);
        const tovandevkit::SampleDescription& before = buffers[i - 1].description;
        const double expected =
            static_cast<double>(buffers[i - 1].samples.size() + description.lostCount) / RATE *
            1.0e9;
        EXPECT_NEAR(static_cast<double>(description.firstSampleTime - before.firstSampleTime),
                    expected, 0.02e9);
    }
    EXPECT_GE(gaps, 1u) << host.log.dump();
    // Every frame the callback saw is read or counted lost by the host's queue.
    EXPECT_EQ(host.log.awaitProperty("FramesLost"), "0");
    const std::uint64_t refused = std::stoull(host.log.awaitProperty("SamplesRefused"));
    EXPECT_EQ(std::to_string(read + refused), received) << host.log.dump();
    EXPECT_GT(refused, 24000u); // most of the second
    if (!overflowed) {
        EXPECT_EQ(lost, refused); // the gaps tell every sample refused
    }
}

// Runs action on a thread of its own; whether it returned within seconds. One that did not is
// left to end once the server runs again (the caller resumes it).
bool returnsWithin(double seconds, std::function<void()> action, std::future<void>& running) {
    running = std::async(std::launch::async, std::move(action));
    return running.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

// close and term return while the audio server is stopped (SIGSTOP) and cannot answer.
TEST_F(AudioDeviceTest, CloseAndTermReturnWhileTheServerIsStopped) {
    auto host = std::make_unique<DeviceHost>(AUDIO_DEVICE_PATH);
    ASSERT_NO_FATAL_FAILURE(start(*host, jackOptions("float32")));
    loopBack();
    ASSERT_TRUE(host->writeSamples(audiotest::sine(1000.0, 0.5, RATE, 4800), 480));
    host->readSamples(4800);
    server.pause();
    std::future<void> running;
    const bool returned = returnsWithin(
        30.0, [&] { host.reset(); }, running);
    server.resume();
    if (!returned) {
        running.wait();
    }
    EXPECT_TRUE(returned) << "close and term did not return while the server was stopped";
    // The stop that was given up on ends once the server runs again: the device's client leaves.
    EXPECT_TRUE(fixture::eventually([&] { return server.ports("PortAudio:").empty(); }, 30.0));
}

// The server killed while the device streams: the stream ends, the device says so and both
// sides are done; close and term return.
TEST_F(AudioServerGone, ServerThatGoesAwayEndsTheStream) {
    auto host = std::make_unique<DeviceHost>(AUDIO_DEVICE_PATH);
    ASSERT_NO_FATAL_FAILURE(start(*host, jackOptions("float32")));
    host->readSamples(4800);
    server.stop();
    EXPECT_TRUE(host->log.awaitMessage("tovan:audio:streamEnded")) << host->log.dump();
    EXPECT_TRUE(host->inputDone());
    std::future<void> running;
    EXPECT_TRUE(returnsWithin(
        30.0, [&] { host.reset(); }, running));
    running.wait();
}

// init lists the machine's devices and the one chosen; what names no device, or asks for what
// the device cannot do, is refused with a reason.
TEST_F(AudioDeviceTest, InitReportsTheDevicesAndRefusesWhatNamesNone) {
    DeviceHost host(AUDIO_DEVICE_PATH);
    const std::map<std::string, std::string> properties = host.init(jackOptions("int16"));
    ASSERT_EQ(properties.count("Devices"), 1u);
    EXPECT_NE(properties.at("Devices").find("'system' (JACK Audio Connection Kit, 2 in, 2 out"),
              std::string::npos)
        << properties.at("Devices");
    EXPECT_NE(properties.at("Device").find("'system'"), std::string::npos);

    struct Refusal {
        Options options;
        const char* identifier;
    };
    const std::vector<Refusal> refusals = {
        {{{"HostApi", "JACK"}, {"Device", "no such card"}}, "tovan:audio:noDevice"},
        {{{"HostApi", "no such api"}}, "tovan:audio:noDevice"},
        {{{"Device", "9999"}}, "tovan:audio:noDevice"},
        {{{"SampleFormat", "int8"}}, "tovan:audio:badOptionValue"},
    };
    for (const Refusal& refusal : refusals) {
        DeviceHost other(AUDIO_DEVICE_PATH);
        EXPECT_EQ(failureOf([&] { other.init(refusal.options); }), refusal.identifier)
            << refusal.options.begin()->second;
    }
    const std::vector<Options> unopenable = {
        [] {
            Options options = jackOptions("int16");
            options["Latency"] = "soon";
            return options;
        }(),
        [] {
            Options options = jackOptions("int16");
            options["Channels"] = "3";
            return options;
        }(),
    };
    for (const Options& options : unopenable) {
        DeviceHost other(AUDIO_DEVICE_PATH);
        other.init(options);
        EXPECT_FALSE(failureOf([&] { other.open(); }).empty());
    }
}

} // namespace
