// tovan-stream recording and playing files: the signal device recorded to each format, a
// recording replayed through the file device and recorded again, a recording played out through
// the file device, and every bad file and bad recording name as a clear error.
#include "Eventually.hpp"
#include "JsonFigures.hpp"
#include "RecordingTestSupport.hpp"
#include "ToolProcess.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

using recordingtest::readBytes;
using recordingtest::TempFolder;
using recordingtest::writeBytes;
using tooltest::JsonFigures;
using tooltest::ToolProcess;
using tooltest::ToolResult;
using tovanrecording::SampleFormat;

using Arguments = std::vector<std::string>;

// A bound on a run that should end by itself, only so that a fault cannot hang the suite.
const Arguments SAFETY{"--duration", "60"};

Arguments join(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool buildKnows(const std::string& extension) {
    const std::vector<std::string> known = tovanrecording::recordingExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

// Skips the test where this build has no reader and writer of the extension (no libsndfile).
#define SKIP_UNLESS_BUILD_KNOWS(extension)                                                         \
    if (!buildKnows(extension)) {                                                                  \
        GTEST_SKIP() << "this build has no libsndfile for " << (extension);                        \
    }

std::vector<double> samplesOf(const std::string& path) {
    const std::unique_ptr<tovanrecording::RecordingReader> reader =
        tovanrecording::openRecording(path);
    return recordingtest::readAll(*reader, 1000);
}

JsonFigures completedRun(const Arguments& arguments) {
    const ToolResult result = ToolProcess::run(join(join({"--json", "-q"}, arguments), SAFETY));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return JsonFigures(result.out);
}

// 48000 samples a second of the signal device, in buffers of 480: 4800 samples are 0.1 s.
const Arguments SIGNAL{"--option", "SampleRate=48000", "--option", "BufferSize=480"};
constexpr unsigned long long SIGNAL_SAMPLES = 4800;

// Records the signal device's sine into path and returns what went into the file.
std::vector<double> recordSignal(const std::string& path) {
    const JsonFigures figures =
        completedRun(join(SIGNAL, {"--samples", std::to_string(SIGNAL_SAMPLES), "--record", path}));
    EXPECT_EQ(figures.whole("recording.samples"), SIGNAL_SAMPLES);
    const std::vector<double> samples = samplesOf(path);
    EXPECT_EQ(samples.size(), SIGNAL_SAMPLES);
    return samples;
}

struct SignalRecording {
    const char* name;
    const char* file;
    const char* sampleFormat; // the signal device's SampleFormat, and so the recording's
    SampleFormat readsAs;
    double fileRate; // the rate that the file holds (0: none, CSV)
};

void PrintTo(const SignalRecording& recording, std::ostream* out) { *out << recording.name; }

class ToolRecordsTheSignalDevice : public ::testing::TestWithParam<SignalRecording> {};

// The counter waveform, recorded: the file holds exactly the samples read (0, 1, 2, ...), in the
// device's sample format and at its rate, and the summary says how many went to it.
TEST_P(ToolRecordsTheSignalDevice, IntoTheFormatOfTheExtension) {
    const SignalRecording& recording = GetParam();
    const std::string extension =
        std::string(recording.file).substr(std::string(recording.file).rfind('.'));
    SKIP_UNLESS_BUILD_KNOWS(extension);
    TempFolder folder;
    const std::string path = folder.path(recording.file);
    const JsonFigures figures =
        completedRun(join(SIGNAL, {"--option", "Waveform=counter", "--option",
                                   std::string("SampleFormat=") + recording.sampleFormat,
                                   "--samples", std::to_string(SIGNAL_SAMPLES), "--record", path}));

    EXPECT_EQ(figures.whole("input.samples"), SIGNAL_SAMPLES);
    EXPECT_EQ(figures.whole("recording.samples"), SIGNAL_SAMPLES);
    EXPECT_EQ(figures.string("recording.path"), path);
    EXPECT_EQ(figures.string("recording.sampleFormat"), recording.sampleFormat);
    EXPECT_EQ(figures.real("recording.sampleRate"), 48000.0);
    EXPECT_EQ(figures.whole("recording.channels"), 1u);

    const std::unique_ptr<tovanrecording::RecordingReader> reader =
        tovanrecording::openRecording(path);
    EXPECT_EQ(reader->format().sampleFormat, recording.readsAs);
    EXPECT_EQ(reader->format().sampleRate, recording.fileRate);
    EXPECT_EQ(reader->format().channels, 1u);
    const std::vector<double> samples = recordingtest::readAll(*reader, 999);
    ASSERT_EQ(samples.size(), SIGNAL_SAMPLES);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        ASSERT_EQ(samples[index], static_cast<double>(index)) << "sample " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ToolRecordsTheSignalDevice,
    ::testing::Values(
        SignalRecording{"WavFloat64", "signal.wav", "float64", SampleFormat::FLOAT64, 48000.0},
        SignalRecording{"WavInt16", "signal.wav", "int16", SampleFormat::INT16, 48000.0},
        SignalRecording{"FlacInt16", "signal.flac", "int16", SampleFormat::INT16, 48000.0},
        SignalRecording{"Csv", "signal.csv", "float64", SampleFormat::FLOAT64, 0.0},
        SignalRecording{"RawInt32", "signal.raw", "int32", SampleFormat::INT32, 48000.0}),
    [](const ::testing::TestParamInfo<SignalRecording>& info) { return info.param.name; });

// The text summary names the file and what went to it.
TEST(ToolRecordingSummary, TextSaysWhatWentToTheFile) {
    TempFolder folder;
    const std::string path = folder.path("signal.csv");
    const ToolResult result =
        ToolProcess::run(join(join(SIGNAL, {"-q", "--samples", "960", "--record", path}), SAFETY));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(
        result.out.find("  record    960 samples to " + path + " (float64, 48000 Hz, 1 channel)"),
        std::string::npos)
        << result.out;
}

class ToolReplaysThroughTheFileDevice : public ::testing::TestWithParam<const char*> {};

// A recording of the signal device replayed through the file device, as fast as the tool reads,
// and recorded again: the second recording holds the very samples of the first.
TEST_P(ToolReplaysThroughTheFileDevice, AndRecordsTheSameSamples) {
    const std::string extension = GetParam();
    SKIP_UNLESS_BUILD_KNOWS(extension);
    TempFolder folder;
    const std::string original = folder.path("signal" + extension);
    const std::string replay = folder.path("replay.csv");
    const std::vector<double> recorded = recordSignal(original);

    const JsonFigures figures =
        completedRun({"--device", "file", "--option", "Path=" + original, "--option",
                      "Direction=in", "--option", "Pace=fast", "--record", replay});
    EXPECT_TRUE(figures.boolean("input.deviceDone"));
    EXPECT_FALSE(figures.boolean("interrupted"));
    EXPECT_EQ(figures.whole("input.samples"), SIGNAL_SAMPLES);
    EXPECT_EQ(figures.whole("recording.samples"), SIGNAL_SAMPLES);
    EXPECT_EQ(samplesOf(replay), recorded);
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolReplaysThroughTheFileDevice,
                         ::testing::Values(".wav", ".raw"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(1);
                         });

class ToolPlaysOutThroughTheFileDevice : public ::testing::TestWithParam<const char*> {};

// A recording played out to the file device, which records what it takes: the whole file goes
// out, the run ends by itself once the device has taken it, and the device's recording holds the
// very samples played.
TEST_P(ToolPlaysOutThroughTheFileDevice, AndTheDeviceRecordsTheSameSamples) {
    const std::string extension = GetParam();
    SKIP_UNLESS_BUILD_KNOWS(extension);
    TempFolder folder;
    const std::string played = folder.path("signal" + extension);
    const std::string copy = folder.path("copy" + extension);
    const std::vector<double> recorded = recordSignal(played);

    const JsonFigures figures =
        completedRun({"--device", "file", "--option", "Direction=out", "--option", "Path=" + copy,
                      "--option", "Pace=fast", "--play", played});
    EXPECT_FALSE(figures.boolean("interrupted"));
    EXPECT_EQ(figures.whole("output.samples"), SIGNAL_SAMPLES);
    EXPECT_EQ(figures.whole("output.taken"), SIGNAL_SAMPLES);
    EXPECT_EQ(figures.whole("output.queuedAtClose"), 0u);
    EXPECT_EQ(figures.whole("playback.samples"), SIGNAL_SAMPLES);
    EXPECT_TRUE(figures.boolean("playback.wholeFile"));
    EXPECT_EQ(figures.string("playback.path"), played);
    EXPECT_EQ(samplesOf(copy), recorded);
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolPlaysOutThroughTheFileDevice,
                         ::testing::Values(".wav", ".csv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(1);
                         });

// An int16 recording of two channels at 8000 Hz: a ramp that reaches both ends of the range.
std::vector<std::int16_t> writeStereoInt16(const std::string& path) {
    tovanrecording::RecordingFormat format;
    format.sampleFormat = SampleFormat::INT16;
    format.sampleRate = 8000.0;
    format.channels = 2;
    std::vector<std::int16_t> samples(2000);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<std::int16_t>(-32768 + static_cast<int>(index) * 32);
    }
    samples.back() = 32767;
    const auto writer = tovanrecording::createRecording(path, format);
    writer->write(samples.data(), samples.size(), SampleFormat::INT16);
    writer->finish();
    return samples;
}

const Arguments RECORD_OUT{"--device",      "file",     "--option",
                           "Direction=out", "--option", "Pace=fast"};

// Played into the file device with no format given, the recording takes the played file's rate,
// sample format and channels, and holds its very samples: an int16 file is not written as
// float64 at 1000 Hz in one channel.
TEST(ToolPlaysIntoTheFileDevice, TheRecordingTakesThePlayedFilesFormat) {
    std::vector<std::string> extensions = {".raw"};
    if (buildKnows(".wav")) {
        extensions.push_back(".wav");
    }
    for (const std::string& extension : extensions) {
        SCOPED_TRACE(extension);
        TempFolder folder;
        const std::string played = folder.path("stereo" + extension);
        const std::string copy = folder.path("copy" + extension);
        const std::vector<std::int16_t> samples = writeStereoInt16(played);
        completedRun(join(RECORD_OUT, {"--option", "Path=" + copy, "--play", played}));
        const auto reader = tovanrecording::openRecording(copy);
        EXPECT_EQ(reader->format().sampleFormat, SampleFormat::INT16);
        EXPECT_EQ(reader->format().sampleRate, 8000.0);
        EXPECT_EQ(reader->format().channels, 2u);
        EXPECT_EQ(recordingtest::readAll(*reader, 100),
                  std::vector<double>(samples.begin(), samples.end()));
    }
}

// Options given win; one that loses the file's samples or changes its time is told, and another
// channel count, which would regroup the samples into other frames, is refused before the run.
TEST(ToolPlaysIntoTheFileDevice, OptionsThatDoNotFitTheFileAreToldOrRefused) {
    TempFolder folder;
    const std::string played = folder.path("stereo.raw");
    const std::vector<std::int16_t> samples = writeStereoInt16(played);

    const std::string wider = folder.path("wider.raw");
    const ToolResult exact = ToolProcess::run(
        join(RECORD_OUT, {"-q", "--option", "Path=" + wider, "--option", "SampleFormat=float32",
                          "--play", played, "--duration", "60"}));
    EXPECT_EQ(exact.exitCode, 0) << exact.err;
    EXPECT_EQ(exact.err.find("warning"), std::string::npos) << exact.err;
    // At full scale, as libsndfile converts: -32768 is -1.0.
    const std::vector<double> floats = samplesOf(wider);
    ASSERT_EQ(floats.size(), samples.size());
    EXPECT_EQ(floats.front(), -1.0);
    EXPECT_EQ(floats[1], -1.0 + 32.0 / 32768.0);

    const std::string slower = folder.path("slower.raw");
    const ToolResult told = ToolProcess::run(
        join(RECORD_OUT, {"-q", "--option", "Path=" + slower, "--option", "SampleRate=1000",
                          "--play", played, "--duration", "60"}));
    EXPECT_EQ(told.exitCode, 0) << told.err;
    EXPECT_NE(told.err.find("tovan-stream: warning: The file played '" + played +
                            "' is at 8000 Hz, and the recording says 1000 Hz: its samples are "
                            "kept, but the recording lasts 8 times as long as the file."),
              std::string::npos)
        << told.err;
    EXPECT_EQ(samplesOf(slower), std::vector<double>(samples.begin(), samples.end()));

    const std::string played64 = folder.path("wide.csv");
    writeBytes(played64, "a,b\n0.5,-0.25\n");
    const ToolResult rounded = ToolProcess::run(
        join(RECORD_OUT, {"-q", "--option", "Path=" + folder.path("narrow.raw"), "--option",
                          "SampleFormat=int16", "--play", played64, "--duration", "60"}));
    EXPECT_EQ(rounded.exitCode, 0) << rounded.err;
    EXPECT_NE(rounded.err.find("holds float64 samples, which the recording's int16 cannot hold "
                               "exactly: they are rounded, with ±1.0 as full scale."),
              std::string::npos)
        << rounded.err;
    EXPECT_EQ(samplesOf(folder.path("narrow.raw")), (std::vector<double>{16384, -8192}));

    const ToolResult refused = ToolProcess::run(
        join(RECORD_OUT, {"--option", "Path=" + folder.path("mono.raw"), "--option", "Channels=1",
                          "--play", played, "--duration", "60"}));
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("tovan-stream: tovan:stream:playMismatch: The file played '" +
                               played + "' has 2 channels, but the recording would have 1"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("mono.raw")));
}

#if !defined(_WIN32)
// A FIFO to play or to record to ends the tool at once with what it is: never a tool that
// waits in open() for the FIFO's other end, with no word, until a Ctrl-C.
TEST(ToolFifos, AreRefusedAtOnce) {
    for (const char* flag : {"--play", "--record"}) {
        SCOPED_TRACE(flag);
        TempFolder folder;
        const std::string fifo = folder.path("pipe.csv");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        ToolProcess tool(join(SIGNAL, {flag, fifo, "--duration", "60"}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!tool.hasEnded() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(tool.hasEnded()) << "the tool waits for the FIFO's other end";
        const ToolResult result = tool.wait();
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("'" + fifo +
                                  "' is a FIFO (named pipe), and a recording is a "
                                  "regular file."),
                  std::string::npos)
            << result.err;
    }
}
#endif

#if !defined(_WIN32)
// A file size limit (ulimit -f, RLIMIT_FSIZE) is a full disk to the tool: the write fails with
// the system's reason and the tool ends with exit status 1, never killed by SIGXFSZ with no word.
TEST(ToolRecordingPastTheFileSizeLimit, EndsWithTheSystemsReason) {
    TempFolder folder;
    const std::string path = folder.path("limited.csv");
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The tool inherits the limit when it starts; the test's own limit is restored at once.
    ToolProcess tool(
        join(SIGNAL, {"-q", "--direction", "in", "--duration", "10", "--record", path}));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    const ToolResult result = tool.wait();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("tovan-stream: tovan:recording:couldNotWrite: "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
}
#endif

// The file device's help, as --probe shows it, says how it converts float samples to integers.
TEST(ToolPlaysIntoTheFileDevice, TheProbeSaysFloatSamplesAreScaledToFullScale) {
    const ToolResult probe = ToolProcess::run({"--probe", "file"});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    std::string words; // the help's words, each wrapped line joined to the next
    for (const char c : probe.out) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank || (!words.empty() && words.back() != ' ')) {
            words += blank ? ' ' : c;
        }
    }
    EXPECT_NE(words.find("float samples written to int16 or int32 are scaled so that 1.0 is full "
                         "scale, as libsndfile does"),
              std::string::npos)
        << probe.out;
}

std::string csvRows(std::size_t rows) {
    std::string text = "channel1\n";
    for (std::size_t row = 0; row < rows; ++row) {
        text += std::to_string(row) + "\n";
    }
    return text;
}

// A file played to the signal device stops the output at its end while the input goes on; the
// tone's options are left to the tone.
TEST(ToolPlaysAFile, InsteadOfTheTone) {
    TempFolder folder;
    const std::string path = folder.path("ramp.raw");
    {
        tovanrecording::RecordingFormat format;
        format.sampleFormat = SampleFormat::INT16;
        format.sampleRate = 8000.0;
        const auto writer = tovanrecording::createRecording(path, format);
        std::vector<std::int16_t> ramp(3000);
        for (std::size_t index = 0; index < ramp.size(); ++index) {
            ramp[index] = static_cast<std::int16_t>(index - 1500);
        }
        writer->write(ramp.data(), ramp.size(), SampleFormat::INT16);
        writer->finish();
    }
    const ToolResult result = ToolProcess::run(join(
        SIGNAL, {"--duration", "0.5", "--chunk", "100", "--tone-amplitude", "7", "--play", path}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("  output    3000 samples written in 30 buffers"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("  play      3000 samples from " + path +
                              " (int16, 8000 Hz, 1 channel), the whole file"),
              std::string::npos)
        << result.out;
    // The device's peak of what it consumed is the ramp's, not the tone's 7.
    EXPECT_NE(result.err.find("OutputPeak = 1500"), std::string::npos) << result.err;
}

// A file to play needs output, whatever the direction: a device with input only is refused.
TEST(ToolPlaysAFile, OnlyToADeviceWithOutput) {
    TempFolder folder;
    const std::string path = folder.path("few.csv");
    writeBytes(path, csvRows(10));
    const ToolResult result =
        ToolProcess::run(join({"--device", "skeleton", "--play", path}, SAFETY));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("tovan-stream: tovan:stream:noOutput: "), std::string::npos)
        << result.err;
}

// What a bad file or a bad recording name looks like on the command line.
struct BadFile {
    const char* name;
    const char* flag; // --play or --record
    const char* file;
    std::function<void(const TempFolder&)> make;
    const char* extensionNeeded; // the case runs only where the build knows it; null: always
    const char* identifier;
    const char* message;
    bool beforeOpen; // the error comes before the channel opens
};

void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.name; }

// A valid sound file of `samples` float samples, then cut to `keep` bytes.
void cutRecording(const std::string& path, std::size_t samples, std::size_t keep) {
    tovanrecording::RecordingFormat format;
    format.sampleRate = 1000.0;
    {
        const auto writer = tovanrecording::createRecording(path, format);
        const std::vector<double> zeros(samples, 0.25);
        writer->write(zeros.data(), zeros.size(), SampleFormat::FLOAT64);
        writer->finish();
    }
    writeBytes(path, readBytes(path).substr(0, keep));
}

class ToolBadFiles : public ::testing::TestWithParam<BadFile> {};

// Each ends the tool with the error's identifier and message and exit status 1, as text and as
// JSON, never with a summary of a shorter stream.
TEST_P(ToolBadFiles, EndTheToolWithTheError) {
    const BadFile& bad = GetParam();
    if (bad.extensionNeeded != nullptr) {
        SKIP_UNLESS_BUILD_KNOWS(bad.extensionNeeded);
    }
    TempFolder folder;
    bad.make(folder);
    const std::string path = folder.path(bad.file);
    const Arguments arguments = join(SIGNAL, {"--samples", "48000", bad.flag, path});

    const ToolResult text = ToolProcess::run(join(arguments, SAFETY));
    EXPECT_EQ(text.exitCode, 1) << text.err;
    EXPECT_NE(text.err.find(std::string("tovan-stream: ") + bad.identifier + ": "),
              std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find(bad.message), std::string::npos) << text.err;
    EXPECT_EQ(text.out.find("summary"), std::string::npos) << text.out;
    EXPECT_EQ(text.err.find("tovan:signal:opened") == std::string::npos, bad.beforeOpen)
        << text.err;

    const ToolResult json = ToolProcess::run(join(join({"--json"}, arguments), SAFETY));
    EXPECT_EQ(json.exitCode, 1) << json.err;
    const nlohmann::json error = nlohmann::json::parse(json.out).at("error");
    EXPECT_EQ(error.at("identifier"), bad.identifier);
    EXPECT_NE(error.at("message").get<std::string>().find(bad.message), std::string::npos) << error;
    EXPECT_EQ(error.at("exitStatus"), 1);
}

void nothing(const TempFolder&) {}

INSTANTIATE_TEST_SUITE_P(
    Files, ToolBadFiles,
    ::testing::Values(
        BadFile{"PlayMissing", "--play", "none.csv", nothing, nullptr,
                "tovan:recording:couldNotOpen", "does not exist", true},
        BadFile{"PlayEmptyCsv", "--play", "empty.csv",
                [](const TempFolder& f) { writeBytes(f.path("empty.csv"), ""); }, nullptr,
                "tovan:recording:corruptFile", "is empty", true},
        // The bad row is far into the file: the samples before it were written, and the run
        // still ends with the error.
        BadFile{
            "PlayCsvCorruptMidway", "--play", "midway.csv",
            [](const TempFolder& f) { writeBytes(f.path("midway.csv"), csvRows(30000) + "12x\n"); },
            nullptr, "tovan:recording:corruptFile", "has '12x' on line 30002", false},
        BadFile{"PlayRawWithoutSidecar", "--play", "alone.raw",
                [](const TempFolder& f) { writeBytes(f.path("alone.raw"), std::string(16, '\0')); },
                nullptr, "tovan:recording:couldNotOpen", "its sidecar", true},
        BadFile{"PlayRawWithBrokenSidecar", "--play", "broken.raw",
                [](const TempFolder& f) {
                    writeBytes(f.path("broken.raw"), std::string(16, '\0'));
                    writeBytes(f.path("broken.json"), "{\"sampleFormat\": ");
                },
                nullptr, "tovan:recording:badSidecar", "broken.raw", true},
        BadFile{"PlayTruncatedRaw", "--play", "short.raw",
                [](const TempFolder& f) {
                    writeBytes(f.path("short.raw"), std::string(10, '\0'));
                    writeBytes(f.path("short.json"),
                               R"({"sampleFormat": "int16", "endianness": "little", )"
                               R"("sampleRate": 1000, "channels": 1, "samples": 100})");
                },
                nullptr, "tovan:recording:truncatedFile", "short.raw", true},
        BadFile{"PlayUnknownExtension", "--play", "song.mp3",
                [](const TempFolder& f) { writeBytes(f.path("song.mp3"), "ID3"); }, nullptr,
                "tovan:recording:unsupportedFormat", "the extension .mp3", true},
        BadFile{"PlayTextAsWav", "--play", "text.wav",
                [](const TempFolder& f) { writeBytes(f.path("text.wav"), "1\n2\n3\n"); }, ".wav",
                "tovan:recording:corruptFile", "is not a sound file", true},
        BadFile{"PlayTruncatedWav", "--play", "cut.wav",
                [](const TempFolder& f) { cutRecording(f.path("cut.wav"), 1000, 2001); }, ".wav",
                "tovan:recording:truncatedFile", "less data than its header says", true},
        BadFile{"RecordUnknownExtension", "--record", "out.mp3", nothing, nullptr,
                "tovan:recording:unsupportedFormat", "the extension .mp3", true},
        BadFile{"RecordWithoutExtension", "--record", "out", nothing, nullptr,
                "tovan:recording:unsupportedFormat", "no extension", true},
        BadFile{"RecordIntoMissingFolder", "--record", "none/out.csv", nothing, nullptr,
                "tovan:recording:couldNotCreate", "none", true}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

// A loopback that drops what the full input stream refuses: the gaps that the buffers marked
// are in the recording's sidecar where they fell, and the summary counts them for the recording.
TEST(ToolRecordsTheGaps, InTheSidecarAndTheSummary) {
    TempFolder folder;
    const std::string path = folder.path("gaps.raw");
    // Whether the loopback outruns the tool's reads within a run is up to the scheduler: a few
    // runs, until one has gaps.
    std::string out;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ToolResult result = ToolProcess::run(
            {"--json", "-q", "--device", "loopback", "--option", "WhenFull=drop", "--input-limit",
             "1", "--chunk", "256", "--duration", "0.3", "--record", path});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        out = result.out;
        if (JsonFigures(out).whole("inputBuffers.gaps") > 0) {
            break;
        }
    }
    const JsonFigures figures(out);
    ASSERT_GT(figures.whole("inputBuffers.gaps"), 0u) << "no run of the loopback dropped samples";
    EXPECT_EQ(figures.whole("recording.gaps"), figures.whole("inputBuffers.gaps"));
    EXPECT_EQ(figures.whole("recording.lostSamples"), figures.whole("inputBuffers.lostSamples"));
    EXPECT_EQ(figures.whole("recording.gapsOfUnknownSize"), 0u);

    const nlohmann::json sidecar = nlohmann::json::parse(readBytes(folder.path("gaps.json")));
    EXPECT_EQ(sidecar.at("gapCount"), figures.whole("recording.gaps"));
    EXPECT_EQ(sidecar.at("lostSamples"), figures.whole("recording.lostSamples"));
    const nlohmann::json& gaps = sidecar.at("gaps");
    ASSERT_EQ(gaps.size(), std::min<unsigned long long>(figures.whole("recording.gaps"), 1000));
    unsigned long long previous = 0;
    for (const nlohmann::json& gap : gaps) {
        const unsigned long long at = gap.at("atSample");
        EXPECT_TRUE(at > previous || (at == 0 && previous == 0)) << gaps;
        EXPECT_EQ(at % 256, 0u) << "a gap falls between the loopback's buffers: " << gaps;
        EXPECT_LE(at, figures.whole("recording.samples"));
        EXPECT_GT(gap.at("lostSamples").get<unsigned long long>(), 0u);
        previous = at;
    }

    // The text summary's record line says them too (again a few runs, until one has gaps).
    std::string record;
    for (int attempt = 0; attempt < 8 && record.find(" gap") == std::string::npos; ++attempt) {
        const ToolResult text = ToolProcess::run({"-q", "--device", "loopback", "--option",
                                                  "WhenFull=drop", "--input-limit", "1", "--chunk",
                                                  "256", "--duration", "0.3", "--record", path});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        const std::size_t line = text.out.find("  record    ");
        ASSERT_NE(line, std::string::npos) << text.out;
        record = text.out.substr(line, text.out.find('\n', line) - line);
    }
    EXPECT_NE(record.find(" (float64, 48000 Hz, 1 channel); "), std::string::npos) << record;
    EXPECT_NE(record.find(" before its samples, "), std::string::npos) << record;
    EXPECT_NE(record.find(" samples lost"), std::string::npos) << record;
}

// A raw recording replayed through the file device and recorded again keeps the time of its
// first sample, which the replayed buffers say, not the time the copy was made.
TEST(ToolRecordsTheFirstSamplesTime, OfAReplay) {
    TempFolder folder;
    const std::string original = folder.path("timed.raw");
    {
        tovanrecording::RecordingFormat format;
        format.sampleFormat = SampleFormat::INT16;
        format.sampleRate = 8000.0;
        format.startNanoseconds = 1234567890123456789LL;
        const auto writer = tovanrecording::createRecording(original, format);
        const std::vector<std::int16_t> samples(800, 3);
        writer->write(samples.data(), samples.size(), SampleFormat::INT16);
        writer->finish();
    }
    const std::string copy = folder.path("copy.raw");
    completedRun({"--device", "file", "--option", "Path=" + original, "--option", "Pace=fast",
                  "--record", copy});
    const nlohmann::json sidecar = nlohmann::json::parse(readBytes(folder.path("copy.json")));
    EXPECT_EQ(sidecar.at("startTimeNanoseconds"), 1234567890123456789LL) << sidecar;
    EXPECT_EQ(sidecar.at("samples"), 800u);
    EXPECT_EQ(sidecar.count("gapCount"), 0u) << sidecar;
}

// --samples N records exactly N samples, however the device's buffers fall: the buffer that
// passes N is cut there.
TEST(ToolRecordsTheSampleBound, ExactlyNotInWholeBuffers) {
    for (const unsigned long long bound : {5ull, 250ull, 300ull}) {
        SCOPED_TRACE(bound);
        TempFolder folder;
        const std::string path = folder.path("bound.raw");
        const JsonFigures figures = completedRun(
            {"--option", "Waveform=counter", "--option", "BufferSize=100", "--option",
             "SampleFormat=int32", "--samples", std::to_string(bound), "--record", path});
        EXPECT_EQ(figures.whole("input.samples"), bound);
        EXPECT_EQ(figures.whole("recording.samples"), bound);
        const std::vector<double> samples = samplesOf(path);
        ASSERT_EQ(samples.size(), bound);
        for (std::size_t index = 0; index < samples.size(); ++index) {
            ASSERT_EQ(samples[index], static_cast<double>(index)) << "sample " << index;
        }
    }
}

// A sample bound that would end a recording inside a frame is refused before the run: the file
// could not hold exactly N samples.
TEST(ToolRecordsTheSampleBound, OnlyInWholeFrames) {
    TempFolder folder;
    const std::string stereo = folder.path("stereo.raw");
    {
        tovanrecording::RecordingFormat format;
        format.sampleFormat = SampleFormat::INT16;
        format.sampleRate = 8000.0;
        format.channels = 2;
        const auto writer = tovanrecording::createRecording(stereo, format);
        const std::vector<std::int16_t> samples(400, 1);
        writer->write(samples.data(), samples.size(), SampleFormat::INT16);
        writer->finish();
    }
    const std::string path = folder.path("copy.csv");
    const ToolResult result =
        ToolProcess::run(join({"--device", "file", "--option", "Path=" + stereo, "--option",
                               "Pace=fast", "--samples", "5", "--record", path},
                              SAFETY));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("tovan-stream: tovan:stream:samplesNotWholeFrames: --samples 5 "
                              "would end the recording '" +
                              path + "' inside a frame of 2 channels"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("summary"), std::string::npos) << result.out;
    EXPECT_TRUE(completedRun({"--device", "file", "--option", "Path=" + stereo, "--option",
                              "Pace=fast", "--samples", "6", "--record", path})
                    .whole("recording.samples") == 6u);
}

// Ctrl-C while a replay goes as fast as the tool takes it, with room for a million samples
// queued: every sample that the device delivered before the stop is in the recording, also those
// still queued in the input stream when the channel closed.
TEST(ToolRecordsWhatWasQueued, AtCtrlC) {
#if defined(_WIN32)
    if (ToolProcess::underWine()) {
        GTEST_SKIP() << "Wine without a display cannot deliver Ctrl-Break to the tool.";
    }
#endif
#if defined(_WIN32)
    GTEST_SKIP() << "a sparse file needs a POSIX file system here";
#endif
    TempFolder folder;
    const std::string replayed = folder.path("zeros.raw");
    // 2^29 int16 samples, a sparse file: far more than a test reads before its Ctrl-C.
    {
        std::ofstream sparse(replayed, std::ios::binary);
        sparse.seekp((1ll << 30) - 1);
        sparse.put('\0');
    }
    writeBytes(folder.path("zeros.json"),
               R"({"sampleFormat": "int16", "sampleRate": 48000, "channels": 1})");
    const std::string path = folder.path("recorded.raw");
    ToolProcess process({"--json", "-q", "--device", "file", "--option", "Path=" + replayed,
                         "--option", "Pace=fast", "--option", "BufferSize=4096", "--input-limit",
                         "1000000", "--record", path, "--duration", "60"});
    const bool flowing = fixture::eventually([&] {
        std::error_code ignored;
        return std::filesystem::file_size(path, ignored) > 1000000 &&
               std::filesystem::file_size(path, ignored) != static_cast<std::uintmax_t>(-1);
    });
    ASSERT_TRUE(flowing) << process.errorSoFar();
    ASSERT_TRUE(process.interrupt());
    const ToolResult result = process.wait();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const JsonFigures figures(result.out);
    ASSERT_TRUE(figures.boolean("interrupted")) << "the replay ended before the Ctrl-C";
    const std::string delivered = figures.string("lastPropertyEvents.SamplesReplayed");
    EXPECT_EQ(std::to_string(figures.whole("recording.samples")), delivered);
    EXPECT_EQ(figures.whole("input.samples"), figures.whole("recording.samples"));
    EXPECT_EQ(figures.whole("input.queuedAtClose"), 0u);
    EXPECT_EQ(std::to_string(std::filesystem::file_size(path) / 2), delivered);
}

// A FLAC file cut in half fails partway, whether the file device replays it or --play writes
// it: one rule for both, the run fails with the file's error and exit status 1, never a clean end
// of a shorter stream.
TEST(ToolFailsPartway, ThroughTheFileDeviceAndWithPlay) {
    SKIP_UNLESS_BUILD_KNOWS(".flac");
    TempFolder folder;
    const std::string path = folder.path("half.flac");
    {
        tovanrecording::RecordingFormat format;
        format.sampleFormat = SampleFormat::INT16;
        format.sampleRate = 48000.0;
        std::vector<std::int16_t> noise(48000);
        std::uint32_t state = 7;
        for (std::int16_t& sample : noise) {
            state = state * 1664525u + 1013904223u;
            sample = static_cast<std::int16_t>(state >> 16);
        }
        const auto writer = tovanrecording::createRecording(path, format);
        writer->write(noise.data(), noise.size(), SampleFormat::INT16);
        writer->finish();
    }
    const std::string whole = readBytes(path);
    writeBytes(path, whole.substr(0, whole.size() / 2));

    const Arguments replay{"--device", "file",      "--option",    "Path=" + path,
                           "--option", "Pace=fast", "--direction", "in"};
    const Arguments play = join(SIGNAL, {"--play", path, "--direction", "out"});
    for (const Arguments& arguments : {replay, play}) {
        SCOPED_TRACE(arguments[1]);
        const ToolResult text = ToolProcess::run(join(join({"-q"}, arguments), SAFETY));
        EXPECT_EQ(text.exitCode, 1) << text.out << text.err;
        EXPECT_NE(text.err.find("tovan-stream: tovan:recording:truncatedFile: The recording '" +
                                path + "'"),
                  std::string::npos)
            << text.err;
        const ToolResult json = ToolProcess::run(join(join({"--json", "-q"}, arguments), SAFETY));
        EXPECT_EQ(json.exitCode, 1) << json.err;
        const nlohmann::json error = nlohmann::json::parse(json.out).at("error");
        EXPECT_EQ(error.at("identifier"), "tovan:recording:truncatedFile");
        EXPECT_EQ(error.at("exitStatus"), 1);
    }
}

// Where the build has no libsndfile, a WAV is an extension it does not know, and the error says
// which it does.
TEST(ToolRecordingExtensions, WithoutLibsndfileOnlyCsvAndRawAreOffered) {
    const ToolResult help = ToolProcess::run({"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    // The help's words, each wrapped line joined to the next.
    std::string words;
    for (const char c : help.out) {
        const bool blank = c == ' ' || c == '\n' || c == '\r';
        if (!blank || (!words.empty() && words.back() != ' ')) {
            words += blank ? ' ' : c;
        }
    }
    const std::string offered = buildKnows(".wav") ? ".wav, .flac, .csv or .raw" : ".csv or .raw";
    EXPECT_NE(words.find("--record FILE record the samples read to FILE, of the format its "
                         "extension names: " +
                         offered),
              std::string::npos)
        << help.out;
    EXPECT_NE(words.find("--play FILE write the samples of FILE (" + offered + ")"),
              std::string::npos)
        << help.out;
    if (buildKnows(".wav")) {
        return;
    }
    TempFolder folder;
    const ToolResult result = ToolProcess::run(
        join(join(SIGNAL, {"--samples", "480", "--record", folder.path("out.wav")}), SAFETY));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("tovan:recording:unsupportedFormat: "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("this build records only .csv, .raw."), std::string::npos)
        << result.err;
}

} // namespace
