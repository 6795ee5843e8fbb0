// The sample plug-ins through the public API, as a host uses them.
#include "CommaDecimalLocale.hpp"
#include "Eventually.hpp"
#include "SampleHost.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/IValueProperty.hpp>
#include <tovanplugin/ICustomInfo.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using samplehost::Options;
using samplehost::takeText;

using fixture::eventually;

std::vector<double> takeSamples(void* datum) {
    const std::unique_ptr<std::vector<double>> samples(static_cast<std::vector<double>*>(datum));
    return *samples;
}

// A host of the sample plug-ins: the converter, a handler and one channel.
class Host : public samplehost::SampleHost {
public:
    using SampleHost::SampleHost;

    // Reads until `count` samples arrived or the device is done and the stream empty.
    std::vector<double> readSamples(unsigned long long count) {
        std::vector<double> all;
        tovancore::InputStream& input = *channel.getInputStream();
        const bool ended = eventually([&] {
            std::vector<void*> data;
            unsigned int countRead = 0;
            input.read(1000, data, countRead);
            unsigned int converted = 0;
            for (void* datum : data) {
                const std::vector<double> samples = takeSamples(datum);
                converted += static_cast<unsigned int>(samples.size());
                all.insert(all.end(), samples.begin(), samples.end());
            }
            EXPECT_EQ(converted, countRead);
            return all.size() >= count || (input.isDeviceDone() && input.getDataAvailable() == 0);
        });
        EXPECT_TRUE(ended) << "only " << all.size() << " samples arrived";
        return all;
    }
};

// Runs action and returns the identifier of the BkException it throws, copied while the
// channel that the exception came through still exists; "" when it throws none.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const bravok::BkException& error) {
        const std::string message = error.getMessage();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.back(), '.') << message;
        return error.getIdentifier();
    }
    return "";
}

struct Limits {
    unsigned int input;
    unsigned int output;
};

void PrintTo(const Limits& limits, std::ostream* out) {
    *out << "limits " << limits.input << ", " << limits.output;
}

std::string limitsName(const ::testing::TestParamInfo<Limits>& info) {
    return info.param.input == 0 ? "Synchronous" : "Asynchronous";
}

class SignalModes : public ::testing::TestWithParam<Limits> {};

// The counter reaches the client unchanged in every sample format: the device's buffers of each
// element type are read by the converter through the devkit contract.
TEST_P(SignalModes, CounterArrivesInOrderInEverySampleFormat) {
    for (const char* format : {"float64", "float32", "int32", "int16"}) {
        SCOPED_TRACE(format);
        Host host(SIGNAL_DEVICE_PATH, GetParam().input, GetParam().output);
        const auto custom = host.init({{"Waveform", "counter"},
                                       {"SampleFormat", format},
                                       {"BufferSize", "10"},
                                       {"SampleRate", "100000"},
                                       {"TotalSamples", "55"}});
        EXPECT_EQ(custom.at("SampleFormat"), format);
        EXPECT_EQ(custom.at("TotalSamples"), "55");
        host.channel.open({});
        const std::vector<double> samples = host.readSamples(1000);
        ASSERT_EQ(samples.size(), 55u);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i], static_cast<double>(i));
        }
        EXPECT_TRUE(host.channel.getInputStream()->isDeviceDone());
        host.channel.close();
        EXPECT_TRUE(host.events.saw("custom tovan.signal.done=input 55"));
        EXPECT_TRUE(host.events.saw("property SamplesProduced=55"));
    }
}

// The output side consumes what the client writes, reads its samples (their peak comes back)
// and is done after TotalSamples.
TEST_P(SignalModes, OutputConsumesAndMeasuresWhatTheClientWrites) {
    Host host(SIGNAL_DEVICE_PATH, GetParam().input, GetParam().output);
    host.init({{"SampleRate", "100000"}, {"BufferSize", "20"}, {"TotalSamples", "100"}});
    host.channel.open({});
    tovancore::OutputStream& output = *host.channel.getOutputStream();
    std::vector<double> datum{0.25, -0.75, 0.5, 0.0, 0.125};
    unsigned long long accepted = 0;
    EXPECT_TRUE(eventually([&] {
        if (!output.isDeviceDone()) {
            accepted += output.write({&datum});
        }
        return output.isDeviceDone();
    }));
    host.channel.close();
    // The device takes whole buffers of 5 samples until it has 100; an asynchronous stream may
    // still hold what the client wrote meanwhile.
    EXPECT_EQ(accepted - output.getDataAvailable(), 100u);
    EXPECT_TRUE(host.events.saw("property SamplesConsumed=100"));
    EXPECT_TRUE(host.events.saw("property OutputPeak=0.75"));
    EXPECT_TRUE(host.events.saw("custom tovan.signal.done=output 100"));
}

INSTANTIATE_TEST_SUITE_P(Limits, SignalModes, ::testing::Values(Limits{100, 100}, Limits{0, 0}),
                         limitsName);

TEST(SignalDevice, ReportsItsSettingsAndOpensAndClosesWithMessages) {
    Host host(SIGNAL_DEVICE_PATH, 100, 100);
    const auto custom = host.init({{"SampleRate", "2500.5"}, {"Waveform", "square"}});
    EXPECT_EQ(custom.at("DeviceName"), "signal");
    EXPECT_EQ(custom.at("SampleRate"), "2500.5");
    EXPECT_EQ(custom.at("Waveform"), "square");
    EXPECT_EQ(custom.at("BufferSize"), "100");
    host.channel.open({});
    host.channel.close();
    const std::vector<std::string> events = host.events.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), "message info tovan:signal:opened");
    EXPECT_EQ(events.back(), "message info tovan:signal:closed");
}

// Amplitude is a fraction of full scale in every sample format: a square of 0.5 reaches half
// the range of an integer format, one of 1 both ends of it (saturated at the top), and in a
// float format the value itself.
TEST(SignalDevice, AmplitudeIsAFractionOfFullScaleInEveryFormat) {
    struct Case {
        const char* format;
        const char* amplitude;
        double high;
        double low;
    };
    const Case cases[] = {
        {"int16", "0.5", 16384.0, -16384.0},
        {"int16", "1", 32767.0, -32768.0},
        {"int32", "0.25", 536870912.0, -536870912.0},
        {"int32", "1", 2147483647.0, -2147483648.0},
        {"float32", "0.5", 0.5, -0.5},
        {"float64", "3", 3.0, -3.0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.format) + " " + each.amplitude);
        Host host(SIGNAL_DEVICE_PATH, 1000, 1000);
        host.init({{"Waveform", "square"},
                   {"Frequency", "10"},
                   {"SampleRate", "1000000"},
                   {"SampleFormat", each.format},
                   {"Amplitude", each.amplitude},
                   {"TotalSamples", "100000"}});
        host.channel.open({});
        const std::vector<double> samples = host.readSamples(100000);
        host.channel.close();
        ASSERT_EQ(samples.size(), 100000u);
        EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), each.high);
        EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), each.low);
    }
}

// A host that made a decimal comma its locale still gets numbers written with a point: the
// converters and every other host read them so.
TEST(SampleDevices, WriteTheirNumbersWithAPointWhateverTheHostsLocale) {
    CommaDecimalLocale comma;
    if (!comma.isSet()) {
        GTEST_SKIP() << "no locale with a decimal comma here, and none could be made";
    }
    Host loopback(LOOPBACK_DEVICE_PATH, 16, 16);
    EXPECT_EQ(loopback.init({{"PollInterval", "0.25"}}).at("PollInterval"), "0.25");

    Host signal(SIGNAL_DEVICE_PATH, 100, 0); // synchronous output: written straight to it
    EXPECT_EQ(signal.init({{"SampleRate", "2500.5"}}).at("SampleRate"), "2500.5");
    signal.channel.open({});
    std::vector<double> datum{0.25, -1.5};
    EXPECT_EQ(signal.channel.getOutputStream()->write({&datum}), 2u); // counts: samples
    signal.channel.close();
    EXPECT_TRUE(signal.events.saw("property OutputPeak=1.5"));
}

// What a client writes comes back through the device's own thread, unchanged and in order. The
// limits are small, so the client reads while it writes, as the device moves one to the other.
TEST(LoopbackDevice, ReturnsWhatTheClientWritesInOrder) {
    Host host(LOOPBACK_DEVICE_PATH, 16, 16);
    EXPECT_EQ(host.init({}).at("DeviceName"), "loopback");
    host.channel.open({});
    std::vector<double> sent;
    std::vector<double> received;
    int round = 0;
    EXPECT_TRUE(eventually([&] {
        if (round < 20) {
            std::vector<double> datum(static_cast<std::size_t>(round % 7 + 1), round * 1.5);
            if (host.channel.getOutputStream()->write({&datum}) > 0) {
                sent.insert(sent.end(), datum.begin(), datum.end());
                ++round;
            }
        }
        std::vector<void*> data;
        unsigned int countRead = 0;
        host.channel.getInputStream()->read(1000, data, countRead);
        for (void* datum : data) {
            const std::vector<double> samples = takeSamples(datum);
            received.insert(received.end(), samples.begin(), samples.end());
        }
        return round == 20 && received.size() >= sent.size();
    }));
    EXPECT_EQ(received, sent);
    host.channel.close();
    EXPECT_TRUE(host.events.saw("property SamplesLooped=" + std::to_string(sent.size())));
}

// Writes a block, waits for it to come back for at most waitSeconds and reads it, rounds times;
// the number of blocks that came back in time.
int loopBlocks(Host& host, int rounds, double waitSeconds) {
    int backInTime = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> block(8, round);
        EXPECT_EQ(host.channel.getOutputStream()->write({&block}), 8u);
        if (host.channel.getInputStream()->waitForData(8, waitSeconds)) {
            ++backInTime;
        }
        std::vector<void*> data;
        unsigned int countRead = 0;
        host.channel.getInputStream()->read(1000, data, countRead);
        for (void* datum : data) {
            takeSamples(datum);
        }
    }
    return backInTime;
}

// The library tells the loopback's thread of each write (stream notices), so at the longest poll
// interval, a second, every block still comes straight back; a thread that polled would sleep
// through most of them.
TEST(LoopbackDevice, IsWokenByEachWriteRatherThanByItsPoll) {
    Host host(LOOPBACK_DEVICE_PATH, 16, 16);
    host.init({{"PollInterval", "1"}});
    host.channel.open({});
    EXPECT_EQ(loopBlocks(host, 20, 0.5), 20);
}

// A build of the device without the notices export, as an old one, loops by polling as before.
TEST(LoopbackDevice, WithoutNoticesLoopsByPolling) {
    Host host(UNDESCRIBED_LOOPBACK_PATH, 16, 16);
    host.init({{"PollInterval", "0.001"}});
    host.channel.open({});
    EXPECT_EQ(loopBlocks(host, 20, 10.0), 20);
}

struct BadOption {
    const char* device;
    const char* name;
    const char* value;
    const char* identifier;
};

// An unknown option or a value that does not parse is an error, at init as at open.
TEST(SampleDevices, RefuseUnknownOptionsAndValuesThatDoNotParse) {
    const BadOption cases[] = {
        {SIGNAL_DEVICE_PATH, "Bogus", "1", "tovan:signal:unknownOption"},
        {SIGNAL_DEVICE_PATH, "samplerate", "1000", "tovan:signal:unknownOption"},
        {SIGNAL_DEVICE_PATH, "SampleRate", "fast", "tovan:signal:badOptionValue"},
        {SIGNAL_DEVICE_PATH, "SampleRate", "0", "tovan:signal:badOptionValue"},
        {SIGNAL_DEVICE_PATH, "BufferSize", "12.5", "tovan:signal:badOptionValue"},
        {SIGNAL_DEVICE_PATH, "BufferSize", "-3", "tovan:signal:badOptionValue"},
        {SIGNAL_DEVICE_PATH, "Waveform", "triangle", "tovan:signal:badOptionValue"},
        {SIGNAL_DEVICE_PATH, "Amplitude", "inf", "tovan:signal:badOptionValue"},
        {SIGNAL_DEVICE_PATH, "TotalSamples", "", "tovan:signal:badOptionValue"},
        {LOOPBACK_DEVICE_PATH, "Speed", "2", "tovan:loopback:unknownOption"},
        {LOOPBACK_DEVICE_PATH, "PollInterval", "soon", "tovan:loopback:badOptionValue"},
        {SKELETON_DEVICE_PATH, "Value", "x", "tovan:skeleton:badOptionValue"},
    };
    for (const BadOption& bad : cases) {
        SCOPED_TRACE(std::string(bad.name) + "=" + bad.value);
        Host host(bad.device, 100, 100);
        EXPECT_EQ(failureOf([&] { host.init({{bad.name, bad.value}}); }), bad.identifier);
        std::map<std::string, void*> options{{bad.name, const_cast<char*>(bad.value)}};
        EXPECT_EQ(failureOf([&] { host.channel.open(options); }), bad.identifier);
        EXPECT_FALSE(host.channel.isOpen());
    }
}

// A failed option changes nothing: the settings before it stay.
TEST(SignalDevice, KeepsItsSettingsWhenAnOptionFails) {
    Host host(SIGNAL_DEVICE_PATH, 100, 100);
    host.init({{"BufferSize", "7"}});
    EXPECT_EQ(failureOf([&] {
                  host.init({{"BufferSize", "8"}, {"Waveform", "noise"}});
              }),
              "tovan:signal:badOptionValue");
    EXPECT_EQ(host.init({}).at("BufferSize"), "7");
}

// The loopback device has no polled interface: a synchronous direction is refused.
TEST(LoopbackDevice, RefusesSynchronousStreams) {
    tovancore::Converter converter(NUMERIC_CONVERTER_PATH);
    tovancore::NullEventHandler handler;
    EXPECT_EQ(
        failureOf([&] { tovancore::Channel(LOOPBACK_DEVICE_PATH, converter, handler, 0, 64); }),
        "tovan:inputstream:synchronousInputNotPossible");
    EXPECT_EQ(
        failureOf([&] { tovancore::Channel(LOOPBACK_DEVICE_PATH, converter, handler, 64, 0); }),
        "tovan:outputstream:synchronousOutputNotPossible");
}

// A null client value makes no record and a null datum no buffer: the library reports both.
TEST(NumericConverter, RefusesNullValuesAndData) {
    Host host(SIGNAL_DEVICE_PATH, 100, 100);
    std::map<std::string, void*> options{{"SampleRate", nullptr}};
    std::map<std::string, void*> custom;
    EXPECT_EQ(failureOf([&] { host.channel.init(options, custom); }),
              "tovan:channel:couldNotConvertProperty");
    EXPECT_EQ(failureOf([&] { host.channel.getOutputStream()->write({nullptr}); }),
              "tovan:write:couldNotConvert");
}

TEST(SkeletonDevice, DeliversBuffersOfItsValue) {
    Host host(SKELETON_DEVICE_PATH, 100, 100);
    EXPECT_EQ(host.channel.getOutputStream(), nullptr);
    EXPECT_EQ(
        host.init({{"Value", "2.5"}, {"BufferSize", "8"}, {"Interval", "0.001"}}).at("DeviceName"),
        "skeleton");
    host.channel.open({});
    const std::vector<double> samples = host.readSamples(16);
    ASSERT_GE(samples.size(), 16u);
    EXPECT_EQ(samples.size() % 8, 0u);
    for (const double sample : samples) {
        ASSERT_EQ(sample, 2.5);
    }
}

// A sample device paired with a converter that follows no devkit: its records and buffers have
// the bare plug-in interfaces only, which is all a device may assume of a converter it is given.
class PlainHost {
public:
    PlainHost(const char* device, unsigned int limit)
        : converter(FIXTURE_PLAIN_CONVERTER_PATH),
          channel(device, converter, handler, limit, limit) {}
    ~PlainHost() {
        channel.close();
        channel.term();
    }

    // Counts of the buffers read until `buffers` arrived.
    std::vector<unsigned int> readCounts(std::size_t buffers) {
        std::vector<unsigned int> counts;
        EXPECT_TRUE(eventually([&] {
            std::vector<void*> data;
            unsigned int countRead = 0;
            channel.getInputStream()->read(1, data, countRead);
            for (void* datum : data) {
                counts.push_back(*std::unique_ptr<unsigned int>(static_cast<unsigned int*>(datum)));
            }
            return counts.size() >= buffers;
        }));
        return counts;
    }

    tovancore::Converter converter;
    tovancore::NullEventHandler handler;
    tovancore::Channel channel;
};

struct ForeignOption {
    const char* device;
    const char* name;
    const char* value;
    const char* identifier;
};

// A record that the devkit did not make is refused with a clear error, never read through an
// interface it does not have; the device's own records still reach the foreign converter.
TEST(ForeignConverter, SampleDevicesRefuseItsOptionsAndStillReportTheirProperties) {
    const ForeignOption cases[] = {
        {SIGNAL_DEVICE_PATH, "SampleRate", "1000", "tovan:signal:unreadableOption"},
        {LOOPBACK_DEVICE_PATH, "PollInterval", "0.01", "tovan:loopback:unreadableOption"},
        {SKELETON_DEVICE_PATH, "Value", "1", "tovan:skeleton:unreadableOption"},
    };
    for (const ForeignOption& foreign : cases) {
        SCOPED_TRACE(foreign.identifier);
        PlainHost host(foreign.device, 100);
        std::map<std::string, void*> options{{foreign.name, const_cast<char*>(foreign.value)}};
        std::map<std::string, void*> custom;
        EXPECT_EQ(failureOf([&] { host.channel.init(options, custom); }), foreign.identifier);
        EXPECT_EQ(failureOf([&] { host.channel.open(options); }), foreign.identifier);
        EXPECT_FALSE(host.channel.isOpen());

        // The plain converter gives the name of each record as its value.
        host.channel.init({}, custom);
        ASSERT_EQ(custom.count("DeviceName"), 1u);
        for (const auto& property : custom) {
            EXPECT_EQ(takeText(property.second), property.first);
        }
    }
}

// The signal device reads the samples of what it is given: a buffer it cannot read is an error.
TEST(ForeignConverter, SignalOutputRefusesItsBuffersAsUnreadable) {
    PlainHost host(SIGNAL_DEVICE_PATH, 0);
    host.channel.open({});
    unsigned int count = 5;
    EXPECT_EQ(failureOf([&] { host.channel.getOutputStream()->write({&count}); }),
              "tovan:signal:unreadableBuffer");
}

// Devices that only move or make buffers serve the foreign converter: the loopback returns its
// buffers unread, and the devkit's own buffers answer the bare interface.
TEST(ForeignConverter, BuffersMovedOrMadeByTheSampleDevicesReachIt) {
    {
        PlainHost host(LOOPBACK_DEVICE_PATH, 100);
        host.channel.open({});
        unsigned int counts[] = {3, 1, 4};
        EXPECT_EQ(host.channel.getOutputStream()->write({&counts[0], &counts[1], &counts[2]}), 8u);
        EXPECT_EQ(host.readCounts(3), (std::vector<unsigned int>{3, 1, 4}));
    }
    {
        PlainHost host(SKELETON_DEVICE_PATH, 100);
        host.channel.open({});
        EXPECT_EQ(host.readCounts(2), (std::vector<unsigned int>{64, 64}));
    }
}

// A custom event of no devkit: its data is no text the converter may read.
class BareCustomEvent : public tovanplugin::ICustomInfo {
public:
    const char* getType() const override { return "bare"; }
    const void* getData() const override { return &payload; }
    void release() override {}

private:
    const unsigned int payload = 0x01020304;
};

// Buffers and records of another converter, or of a device that follows no devkit, are refused
// with a clear error rather than read as devkit objects.
TEST(NumericConverter, RefusesBuffersAndRecordsNotMadeByTheDevkit) {
    tovancore::Converter numeric(NUMERIC_CONVERTER_PATH);
    tovancore::Converter plain(FIXTURE_PLAIN_CONVERTER_PATH);
    unsigned int count = 4;
    const std::unique_ptr<tovanplugin::IDataBuffer, tovandevkit::DataBufferDeleter> buffer(
        plain.convertDataFromClient(&count));
    EXPECT_EQ(failureOf([&] { numeric.convertDataToClient(buffer.get()); }),
              "tovan:numeric:unreadableBuffer");
    tovanplugin::IPropertyInfo* const record = plain.convertPropertyFromClient("Gain", "2");
    EXPECT_EQ(failureOf([&] { numeric.convertPropertyToClient(record); }),
              "tovan:numeric:unreadableProperty");
    record->release();
    BareCustomEvent event;
    EXPECT_EQ(failureOf([&] { numeric.convertCustomEvent(&event); }),
              "tovan:numeric:unreadableCustomEvent");
}

// The devkit's helpers tell the records and buffers of a devkit module from those of any other,
// across modules, and leave errno as they found it.
TEST(Devkit, TellsRecordsAndBuffersOfDevkitModulesFromOthers) {
    struct Maker {
        const char* path;
        bool devkit;
    };
    for (const Maker& maker :
         {Maker{NUMERIC_CONVERTER_PATH, true}, Maker{FIXTURE_PLAIN_CONVERTER_PATH, false}}) {
        SCOPED_TRACE(maker.path);
        tovancore::Converter converter(maker.path);
        tovanplugin::IPropertyInfo* const record = converter.convertPropertyFromClient("Gain", "2");
        std::vector<double> samples{1.0, 2.0};
        unsigned int count = 2;
        const std::unique_ptr<tovanplugin::IDataBuffer, tovandevkit::DataBufferDeleter> buffer(
            converter.convertDataFromClient(maker.devkit ? static_cast<const void*>(&samples)
                                                         : static_cast<const void*>(&count)));
        errno = EDOM;
        EXPECT_EQ(tovandevkit::asValueProperty(record) != nullptr, maker.devkit);
        EXPECT_EQ(tovandevkit::asSampleBuffer(buffer.get()) != nullptr, maker.devkit);
        EXPECT_EQ(errno, EDOM);
        EXPECT_STREQ(record->getName(), "Gain");
        EXPECT_EQ(buffer->getCount(), 2u);
        record->release();
    }
}

// Every conversion may run on any thread at once with any other, as an event handler on a pump
// or device thread converts records while the client's threads read and write. One converter,
// every operation, from several threads at the same time.
TEST(NumericConverter, ConvertsOnSeveralThreadsAtOnce) {
    tovancore::Converter numeric(NUMERIC_CONVERTER_PATH);
    auto convertRoundTrips = [&numeric](int thread) {
        for (int round = 0; round < 200; ++round) {
            const std::vector<double> sent(static_cast<std::size_t>(round % 5 + 1), thread + 0.5);
            const std::unique_ptr<tovanplugin::IDataBuffer, tovandevkit::DataBufferDeleter> buffer(
                numeric.convertDataFromClient(&sent));
            EXPECT_EQ(takeSamples(numeric.convertDataToClient(buffer.get())), sent);
            const std::string value = std::to_string(round);
            tovanplugin::IPropertyInfo* const record =
                numeric.convertPropertyFromClient("Round", value.c_str());
            EXPECT_EQ(takeText(numeric.convertPropertyToClient(record)), value);
            record->release();
            EXPECT_EQ(numeric.getCountDimensionToClient() + numeric.getCountDimensionFromClient(),
                      2u);
        }
    };
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back(convertRoundTrips, thread);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

} // namespace
