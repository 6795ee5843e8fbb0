// The file device through the public API: a recording of the signal device, made with the
// recording library, replays through it exactly; what a host writes to it is recorded exactly.
#include "DescribedHost.hpp"
#include "Eventually.hpp"
#include "RecordingTestSupport.hpp"
#include "SampleHost.hpp"

#include <tovancore/tovancore.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using fixture::eventually;
using recordingtest::failureOf;
using recordingtest::TempFolder;
using tovanrecording::SampleFormat;

using samplehost::Options;

// A host of one device with the sample converter, whose data are std::vector<double>.
class Host : public samplehost::SampleHost {
public:
    using SampleHost::SampleHost;

    // Every sample until the device is done and the stream empty.
    std::vector<double> readToTheEnd() {
        std::vector<double> all;
        tovancore::InputStream& input = *channel.getInputStream();
        const bool ended = eventually([&] {
            std::vector<void*> data;
            unsigned int countRead = 0;
            input.read(500, data, countRead);
            for (void* datum : data) {
                const std::unique_ptr<std::vector<double>> samples(
                    static_cast<std::vector<double>*>(datum));
                all.insert(all.end(), samples->begin(), samples->end());
            }
            return input.isDeviceDone() && input.getDataAvailable() == 0;
        });
        EXPECT_TRUE(ended) << "the device was not done after " << all.size() << " samples";
        return all;
    }
};

struct Recording {
    const char* extension;
    const char* sampleFormat;
};

void PrintTo(const Recording& recording, std::ostream* out) {
    *out << recording.extension << " " << recording.sampleFormat;
}

std::vector<Recording> recordings() {
    std::vector<Recording> all;
    std::vector<const char*> everyFormat = {".csv", ".raw"};
#if TOVAN_RECORDING_HAS_SNDFILE
    everyFormat.push_back(".wav");
    all.push_back(Recording{".flac", "int16"});
#endif
    for (const char* extension : everyFormat) {
        for (const char* format : {"float64", "float32", "int32", "int16"}) {
            all.push_back(Recording{extension, format});
        }
    }
    return all;
}

// A sine that fills the range of the sample format, so that rounding would show.
std::string amplitudeFor(const std::string& format) {
    return format == "int16" ? "0.9765625" : "0.9"; // 32000 in int16
}

constexpr unsigned long long SIGNAL_SAMPLES = 2345;

// Records SIGNAL_SAMPLES of the signal device, as a host reads them, to path with the library.
std::vector<double> recordSignal(const std::string& path, const std::string& format) {
    Host signal(SIGNAL_DEVICE_PATH, 100000, 0);
    signal.init({{"Waveform", "sine"},
                 {"Frequency", "37"},
                 {"Amplitude", amplitudeFor(format)},
                 {"SampleFormat", format},
                 {"SampleRate", "200000"},
                 {"BufferSize", "128"},
                 {"TotalSamples", std::to_string(SIGNAL_SAMPLES)}});
    signal.channel.open({});
    const std::vector<double> samples = signal.readToTheEnd();
    EXPECT_EQ(samples.size(), SIGNAL_SAMPLES);

    tovanrecording::RecordingFormat recordingFormat;
    EXPECT_TRUE(tovanrecording::parseSampleFormat(format, recordingFormat.sampleFormat));
    recordingFormat.sampleRate = 200000.0;
    const auto writer = tovanrecording::createRecording(path, recordingFormat);
    writer->write(samples.data(), samples.size(), SampleFormat::FLOAT64);
    writer->finish();
    EXPECT_EQ(writer->samplesWritten(), SIGNAL_SAMPLES);
    return samples;
}

class FileDeviceReplay : public ::testing::TestWithParam<Recording> {};

// The signal device's samples, recorded and replayed as fast as the host reads, come back
// exactly, in buffers of the file's sample format, and the device says when it is done.
TEST_P(FileDeviceReplay, GivesBackTheSignalDevicesSamplesExactly) {
    const Recording recording = GetParam();
    TempFolder folder;
    const std::string path = folder.path(std::string("signal") + recording.extension);
    const std::vector<double> recorded = recordSignal(path, recording.sampleFormat);

    Host replay(FILE_DEVICE_PATH, 1000, 1000);
    const auto custom = replay.init({{"Path", path}, {"Pace", "fast"}, {"BufferSize", "100"}});
    const bool text = std::string(recording.extension) == ".csv";
    EXPECT_EQ(custom.at("SampleFormat"), text ? "float64" : recording.sampleFormat);
    EXPECT_EQ(custom.at("SampleRate"), text ? "1000" : "200000");
    replay.channel.open({});
    const std::vector<double> replayed = replay.readToTheEnd();
    ASSERT_EQ(replayed.size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        ASSERT_EQ(replayed[i], recorded[i]) << "sample " << i;
    }
    EXPECT_TRUE(replay.channel.getOutputStream()->isDeviceDone());
    replay.channel.close();
    EXPECT_TRUE(replay.events.saw("message info tovan:file:replayDone"));
    EXPECT_TRUE(replay.events.saw("property SamplesReplayed=" + std::to_string(SIGNAL_SAMPLES)));
}

std::string recordingName(const ::testing::TestParamInfo<Recording>& info) {
    return std::string(info.param.extension + 1) + "_" + info.param.sampleFormat;
}

INSTANTIATE_TEST_SUITE_P(Formats, FileDeviceReplay, ::testing::ValuesIn(recordings()),
                         recordingName);

// Paced at the file's sample rate, asynchronously or synchronously, the replay still brings
// every sample in order and then is done. (Only the order is checked, never the time.)
TEST(FileDeviceTest, RealtimeReplayBringsEverySampleInOrder) {
    TempFolder folder;
    const std::string path = folder.path("counter.raw");
    tovanrecording::RecordingFormat format;
    format.sampleFormat = SampleFormat::INT32;
    format.sampleRate = 5000.0;
    std::vector<double> counter(600);
    for (std::size_t i = 0; i < counter.size(); ++i) {
        counter[i] = static_cast<double>(i);
    }
    const auto writer = tovanrecording::createRecording(path, format);
    writer->write(counter.data(), counter.size(), SampleFormat::FLOAT64);
    writer->finish();

    for (const unsigned int limit : {1000u, 0u}) {
        SCOPED_TRACE(limit == 0 ? "synchronous" : "asynchronous");
        Host replay(FILE_DEVICE_PATH, limit, limit);
        replay.init({{"Path", path}, {"BufferSize", "64"}});
        replay.channel.open({});
        EXPECT_EQ(replay.readToTheEnd(), counter);
    }
}

// Each replayed buffer says the file's channels and rate and, from the start time that the file
// keeps, the time of its first frame on the system clock; the last one ends the stream.
TEST(FileDeviceTest, ReplayedBuffersSayTheFilesChannelsRateAndTime) {
    TempFolder folder;
    const std::string path = folder.path("stereo.raw");
    tovanrecording::RecordingFormat format;
    format.sampleFormat = SampleFormat::INT16;
    format.sampleRate = 8000.0;
    format.channels = 2;
    format.startNanoseconds = 1700000000123456789LL;
    std::vector<double> frames(500); // 250 frames of 2 channels
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = static_cast<double>(i);
    }
    const auto writer = tovanrecording::createRecording(path, format);
    writer->write(frames.data(), frames.size(), SampleFormat::FLOAT64);
    writer->finish();

    describedtest::DescribedHost replay(FILE_DEVICE_PATH, NUMERIC_CONVERTER_PATH, 1000, 1000);
    replay.open({{"Path", path}, {"Pace", "fast"}, {"BufferSize", "100"}});
    const std::vector<describedtest::ReadBuffer> buffers = replay.read(frames.size());
    EXPECT_EQ(describedtest::DescribedHost::samplesOf(buffers), frames);
    ASSERT_EQ(buffers.size(), 5u); // 50 frames each
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        SCOPED_TRACE(i);
        const tovandevkit::SampleDescription& description = buffers[i].description;
        ASSERT_TRUE(buffers[i].described);
        EXPECT_EQ(description.channelCount, 2u);
        EXPECT_EQ(description.sampleRate, 8000.0);
        EXPECT_EQ(description.firstSampleClock, tovandevkit::SampleClock::SYSTEM);
        // 50 frames at 8000 per second are 6.25 ms.
        EXPECT_EQ(description.firstSampleTime,
                  1700000000123456789LL + static_cast<long long>(i) * 6250000LL);
        EXPECT_EQ(description.endOfStream, i + 1 == buffers.size());
        EXPECT_FALSE(description.gapBefore);
    }
}

// What the host writes goes to the file, converted to its sample format, in order, in whole
// frames of its channels, and the device tells how many samples it recorded.
TEST(FileDeviceTest, RecordsWhatTheHostWrites) {
    std::vector<const char*> extensions = {".csv", ".raw"};
#if TOVAN_RECORDING_HAS_SNDFILE
    extensions.push_back(".wav");
#endif
    for (const char* extension : extensions) {
        for (const unsigned int limit : {1000u, 0u}) {
            SCOPED_TRACE(std::string(extension) + (limit == 0 ? " synchronous" : " asynchronous"));
            TempFolder folder;
            const std::string path = folder.path(std::string("written") + extension);
            std::vector<double> expected;
            {
                Host host(FILE_DEVICE_PATH, limit, limit);
                host.init({{"Path", path},
                           {"Direction", "out"},
                           {"Pace", "fast"},
                           {"SampleFormat", "float32"},
                           {"Channels", "2"},
                           {"SampleRate", "48000"}});
                host.channel.open({});
                tovancore::OutputStream& output = *host.channel.getOutputStream();
                for (int datum = 0; datum < 20; ++datum) {
                    std::vector<double> samples(30);
                    for (std::size_t i = 0; i < samples.size(); ++i) {
                        samples[i] = 0.25 * static_cast<double>(datum * 30 + i) - 40.0;
                    }
                    unsigned int accepted = 0;
                    EXPECT_TRUE(eventually([&] {
                        accepted = output.write({&samples});
                        return accepted > 0;
                    }));
                    expected.insert(expected.end(), samples.begin(), samples.end());
                }
                EXPECT_TRUE(eventually([&] { return output.getDataAvailable() == 0; }));
                EXPECT_TRUE(host.channel.getInputStream()->isDeviceDone());
                host.channel.close();
                EXPECT_TRUE(host.events.saw("message info tovan:file:recorded"));
                EXPECT_TRUE(host.events.saw("property SamplesRecorded=600"));
            }
            const auto reader = tovanrecording::openRecording(path);
            EXPECT_EQ(reader->format().channels, 2u);
            EXPECT_EQ(recordingtest::readAll(*reader, 64), expected);
        }
    }
}

// A file that cannot be replayed or recorded is an error at init or open, with its identifier.
TEST(FileDeviceTest, BadFilesAndOptionsAreErrorsAtInitOrOpen) {
    TempFolder folder;
    const std::string corrupt = folder.path("corrupt.csv");
    recordingtest::writeBytes(corrupt, "");
    struct Case {
        Options init;
        Options open;
        const char* identifier;
        std::string inMessage;
    };
    const Case cases[] = {
        {{{"Path", folder.path("missing.raw")}},
         {},
         "tovan:recording:couldNotOpen",
         "does not exist"},
        {{{"Path", corrupt}}, {}, "tovan:recording:corruptFile", "is empty"},
        {{{"Path", folder.path("song.mp3")}}, {}, "tovan:recording:unsupportedFormat", ".mp3"},
        {{}, {}, "tovan:file:missingPath", "'Path'"},
        {{{"Speed", "2"}},
         {},
         "tovan:file:unknownOption",
         "which knows Path, Direction, Pace, BufferSize, SampleRate, Channels and SampleFormat"},
        {{{"Pace", "slow"}}, {}, "tovan:file:badOptionValue", "one of realtime, fast"},
        {{{"Path", folder.path("none/x.csv")}, {"Direction", "out"}},
         {},
         "tovan:recording:couldNotCreate",
         "could not be created"},
        {{{"Path", folder.path("x.csv")}, {"Direction", "out"}},
         {{"Path", folder.path("song.mp3")}},
         "tovan:recording:unsupportedFormat",
         ".mp3"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.identifier);
        Host host(FILE_DEVICE_PATH, 1000, 1000);
        const recordingtest::Failure failure = failureOf([&] {
            host.init(each.init);
            std::map<std::string, void*> values;
            for (const auto& option : each.open) {
                values[option.first] = const_cast<char*>(option.second.c_str());
            }
            host.channel.open(values);
        });
        EXPECT_EQ(failure.identifier, each.identifier) << failure.message;
        EXPECT_NE(failure.message.find(each.inMessage), std::string::npos) << failure.message;
    }
}

#if TOVAN_RECORDING_HAS_SNDFILE
// A FLAC recording cut in half fails to decode partway: the samples before the cut arrive, an
// error event names the file, and no buffer says the stream ended, for a failed read is no end.
TEST(FileDeviceTest, AReplayThatFailsPartwayIsNoEndOfStream) {
    TempFolder folder;
    const std::string path = folder.path("half.flac");
    tovanrecording::RecordingFormat format;
    format.sampleFormat = SampleFormat::INT16;
    format.sampleRate = 48000.0;
    {
        std::vector<std::int16_t> noise(48000);
        std::uint32_t state = 99;
        for (std::int16_t& sample : noise) {
            state = state * 1664525u + 1013904223u;
            sample = static_cast<std::int16_t>(state >> 16);
        }
        const auto writer = tovanrecording::createRecording(path, format);
        writer->write(noise.data(), noise.size(), SampleFormat::INT16);
        writer->finish();
    }
    const std::string whole = recordingtest::readBytes(path);
    recordingtest::writeBytes(path, whole.substr(0, whole.size() / 2));

    describedtest::DescribedHost replay(FILE_DEVICE_PATH, NUMERIC_CONVERTER_PATH, 100000, 1000);
    replay.open({{"Path", path}, {"Pace", "fast"}, {"BufferSize", "1024"}});
    const std::vector<describedtest::ReadBuffer> buffers = replay.read(48000);
    const std::size_t samples = describedtest::DescribedHost::samplesOf(buffers).size();
    EXPECT_GT(samples, 0u);
    EXPECT_LT(samples, 48000u);
    for (const describedtest::ReadBuffer& buffer : buffers) {
        ASSERT_TRUE(buffer.described);
        EXPECT_FALSE(buffer.description.endOfStream) << "after " << samples << " samples";
    }
    EXPECT_TRUE(eventually([&] { return replay.messages.saw("tovan:recording:truncatedFile"); }));
    EXPECT_FALSE(replay.messages.saw("tovan:file:replayDone"));
}
#endif

// A file that turns bad after its start is replayed up to the bad part, then an error message
// event names it and the device is done: the host is never left with a silently short stream.
TEST(FileDeviceTest, AFileBadPastItsStartEndsTheReplayWithAnErrorEvent) {
    TempFolder folder;
    const std::string path = folder.path("bad.csv");
    std::string text = "value\n";
    for (int i = 0; i < 300; ++i) {
        text += std::to_string(i) + "\n";
    }
    text += "three hundred\n301\n";
    recordingtest::writeBytes(path, text);

    Host replay(FILE_DEVICE_PATH, 1000, 1000);
    replay.init({{"Path", path}, {"Pace", "fast"}, {"BufferSize", "50"}});
    replay.channel.open({});
    const std::vector<double> replayed = replay.readToTheEnd();
    EXPECT_EQ(replayed.size(), 300u);
    EXPECT_TRUE(replay.events.saw("message error tovan:recording:corruptFile"));
}

} // namespace

namespace {

// The file that init opened is the one that open replays: a file replaced in between (or one
// that can be read once only) is not opened a second time. Opening again after a close reads
// the path afresh, from the start.
#if !defined(_WIN32)
// (Windows renames no file over one that is open.)
TEST(FileDeviceTest, ReplaysTheFileThatInitOpened) {
    TempFolder folder;
    const std::string path = folder.path("once.csv");
    recordingtest::writeBytes(path, "1\n2\n3\n");
    Host replay(FILE_DEVICE_PATH, 1000, 1000);
    replay.init({{"Path", path}, {"Pace", "fast"}});
    // Replaced as a program that writes a new file and renames it over the old one does.
    recordingtest::writeBytes(folder.path("new.csv"), "7\n8\n");
    std::filesystem::rename(folder.path("new.csv"), path);
    replay.channel.open({});
    EXPECT_EQ(replay.readToTheEnd(), (std::vector<double>{1, 2, 3}));
    replay.channel.close();
    replay.channel.open({});
    EXPECT_EQ(replay.readToTheEnd(), (std::vector<double>{7, 8}));
    replay.channel.close();
}

// A FIFO as Path is refused by init at once, with what it is, never an init that waits in
// open() for a writer (and a Ctrl-C) or reads a second, empty, opening.
TEST(FileDeviceTest, AFifoAsPathIsRefusedAtOnce) {
    for (const char* direction : {"in", "out"}) {
        SCOPED_TRACE(direction);
        TempFolder folder;
        const std::string path = folder.path("pipe.csv");
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        const bool out = std::string(direction) == "out";
        Host host(FILE_DEVICE_PATH, 1000, 1000);
        recordingtest::Failure failure;
        const bool inTime = recordingtest::endsInTime(
            [&] {
                failure = failureOf([&] {
                    host.init({{"Path", path}, {"Direction", direction}});
                    host.channel.open({});
                });
            },
            [&] {
                const int end = ::open(path.c_str(), (out ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
                if (end >= 0) {
                    ::close(end);
                }
            });
        EXPECT_TRUE(inTime) << "the device waited in open() for the FIFO's other end";
        EXPECT_EQ(failure.identifier,
                  out ? "tovan:recording:couldNotCreate" : "tovan:recording:couldNotOpen")
            << failure.message;
        EXPECT_NE(failure.message.find("is a FIFO (named pipe)"), std::string::npos)
            << failure.message;
    }
}
#endif

} // namespace

namespace {

// Float samples recorded to an integer format are scaled so that ±1.0 is full scale, as
// libsndfile converts, never rounded to -1, 0 and 1; the file keeps them in its own format.
TEST(FileDeviceTest, RecordsFloatSamplesToIntegerFormatsAtFullScale) {
    const std::vector<double> written = {1.0, -1.0, 0.5, -0.5, 0.03, -0.03, 0.0, 2.0, -2.0};
    struct Case {
        const char* format;
        std::vector<double> recorded;
    };
    Case cases[] = {
        {"int16", {32767, -32768, 16384, -16384, 983, -983, 0, 32767, -32768}},
        {"int32",
         {2147483647, -2147483648.0, 1073741824, -1073741824, 64424509, -64424509, 0, 2147483647,
          -2147483648.0}},
        {"float32", {}},
    };
    cases[2].recorded.assign(written.begin(), written.end());
    for (double& value : cases[2].recorded) {
        value = static_cast<float>(value); // float to float keeps the value
    }
    std::vector<const char*> extensions = {".raw"};
#if TOVAN_RECORDING_HAS_SNDFILE
    extensions.push_back(".wav");
#endif
    for (const char* extension : extensions) {
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(extension) + " " + each.format);
            TempFolder folder;
            const std::string path = folder.path(std::string("scaled") + extension);
            {
                Host host(FILE_DEVICE_PATH, 1000, 1000);
                host.init({{"Path", path},
                           {"Direction", "out"},
                           {"Pace", "fast"},
                           {"SampleFormat", each.format}});
                host.channel.open({});
                tovancore::OutputStream& output = *host.channel.getOutputStream();
                std::vector<double> samples = written;
                EXPECT_TRUE(eventually([&] { return output.write({&samples}) > 0; }));
                EXPECT_TRUE(eventually([&] { return output.getDataAvailable() == 0; }));
                host.channel.close();
                EXPECT_TRUE(host.events.saw("message info tovan:file:recorded"));
            }
            const auto reader = tovanrecording::openRecording(path);
            EXPECT_STREQ(tovanrecording::sampleFormatName(reader->format().sampleFormat),
                         each.format);
            EXPECT_EQ(recordingtest::readAll(*reader, 64), each.recorded);
        }
    }
}

} // namespace
