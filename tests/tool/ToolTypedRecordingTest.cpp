// tovan-stream recording through the frames converter: a WAV or FLAC keeps the device's own
// sample format (the signal device in each format, the loopback, a file replayed by the file
// device), read back by sox, a reader we did not write, sample for sample; the summary names the
// format and the file's encoding; FLAC takes float and int32 samples as 24-bit PCM. And the
// signal device's Pace=fast, which runs without a clock.
#include "Eventually.hpp"
#include "ForeignTools.hpp"
#include "JsonFigures.hpp"
#include "RecordingTestSupport.hpp"
#include "ToolProcess.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using recordingtest::ForeignTool;
using recordingtest::readBytes;
using recordingtest::TempFolder;
using tooltest::JsonFigures;
using tooltest::ToolProcess;
using tooltest::ToolResult;

using Arguments = std::vector<std::string>;

const std::string SOX = SOX_PATH;

Arguments join(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool buildKnowsSoundFiles() {
    const std::vector<std::string> known = tovanrecording::recordingExtensions();
    return std::find(known.begin(), known.end(), ".wav") != known.end();
}

#define SKIP_WITHOUT_SOUND_FILES()                                                                 \
    if (!buildKnowsSoundFiles()) {                                                                 \
        GTEST_SKIP() << "this build has no libsndfile";                                            \
    }                                                                                              \
    SKIP_WITHOUT_PROGRAM(SOX)

// A bound on a run that should end by itself, only so that a fault cannot hang the suite.
const Arguments SAFETY{"--duration", "60"};

JsonFigures completedRun(const Arguments& arguments) {
    const ToolResult result = ToolProcess::run(join(join({"--json", "-q"}, arguments), SAFETY));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return JsonFigures(result.out);
}

// The signal device's sine at full scale, so that every bit of an integer format is used, and
// with Pace=fast, so that a run takes no longer than its work.
Arguments signalIn(const std::string& format, const std::string& amplitude = "1") {
    return {"--direction", "in",
            "--option",    "SampleFormat=" + format,
            "--option",    "Waveform=sine",
            "--option",    "Amplitude=" + amplitude,
            "--option",    "Frequency=997",
            "--option",    "SampleRate=48000",
            "--option",    "BufferSize=480",
            "--option",    "Pace=fast",
            "--samples",   "48000"};
}

// What sox says of a file: its encoding ("Signed Integer PCM") or bits per sample.
std::string soxInfo(const std::string& flag, const std::string& path, const TempFolder& folder) {
    const std::string out = folder.path("soxi.txt");
    EXPECT_EQ(ForeignTool::run({SOX, "--i", flag, path}, "", out), 0) << path;
    std::string text = readBytes(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The samples of a sound file as sox decodes them, in the file's own encoding, as bytes.
std::string soxSamples(const std::string& path, const TempFolder& folder) {
    const std::string raw = folder.path("decoded.raw");
    EXPECT_EQ(ForeignTool::run({SOX, path, "-t", "raw", "-L", raw}), 0) << path;
    return readBytes(raw);
}

// The samples of a sound file as libsndfile reads them, in the file's own sample format, as bytes.
std::string sndfileSamples(const std::string& path) {
    const auto reader = tovanrecording::openRecording(path);
    const std::size_t size = tovanrecording::sampleSize(reader->format().sampleFormat);
    std::string bytes;
    std::vector<unsigned char> piece(4096 * size);
    while (const std::size_t read = reader->read(piece.data(), 4096)) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), read * size);
    }
    return bytes;
}

template <typename T>
std::vector<T> valuesOf(const std::string& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

struct DeviceFormat {
    const char* format;      // the signal device's SampleFormat
    const char* encoding;    // what the summary says of the WAV
    const char* soxEncoding; // what sox says of it
    const char* bits;
};

void PrintTo(const DeviceFormat& format, std::ostream* out) { *out << format.format; }

// Each format the signal device makes, as a WAV of it holds it.
const DeviceFormat DEVICE_FORMATS[] = {
    {"int16", "WAV 16-bit PCM", "Signed Integer PCM", "16"},
    {"int32", "WAV 32-bit PCM", "Signed Integer PCM", "32"},
    {"float32", "WAV 32-bit float", "Floating Point PCM", "32"},
    {"float64", "WAV 64-bit float", "Floating Point PCM", "64"},
};

std::string formatName(const ::testing::TestParamInfo<DeviceFormat>& info) {
    return info.param.format;
}

class ToolRecordsTheDeviceFormat : public ::testing::TestWithParam<DeviceFormat> {};

// The WAV holds the device's very samples in its own format: sox decodes the same bytes as the
// raw recording of the same run holds (the buffers' own bytes), and names the encoding; the
// summary says the format and the file's encoding.
TEST_P(ToolRecordsTheDeviceFormat, IntoAWavOfThatFormat) {
    SKIP_WITHOUT_SOUND_FILES();
    const DeviceFormat& format = GetParam();
    const TempFolder folder;
    const std::string wav = folder.path("signal.wav");
    const std::string raw = folder.path("signal.raw");
    const JsonFigures figures = completedRun(join(signalIn(format.format), {"--record", wav}));
    EXPECT_EQ(figures.string("recording.sampleFormat"), format.format);
    EXPECT_EQ(figures.string("recording.fileFormat"), format.encoding);
    EXPECT_TRUE(figures.boolean("recording.exact"));
    EXPECT_EQ(figures.whole("recording.samples"), 48000u);
    completedRun(join(signalIn(format.format), {"--record", raw}));

    EXPECT_EQ(soxInfo("-e", wav, folder), format.soxEncoding);
    EXPECT_EQ(soxInfo("-b", wav, folder), format.bits);
    const std::string recorded = readBytes(raw);
    EXPECT_TRUE(sndfileSamples(wav) == recorded) << "libsndfile reads other samples";
    // sox holds each sample as a 32-bit integer, which keeps integer samples but not floats.
    if (std::string(format.soxEncoding) == "Signed Integer PCM") {
        EXPECT_TRUE(soxSamples(wav, folder) == recorded) << "sox decodes other samples";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolRecordsTheDeviceFormat, ::testing::ValuesIn(DEVICE_FORMATS),
                         formatName);

// The text summary's record line says the format recorded and how the file holds it.
TEST(ToolRecordsTheDeviceFormat, SummaryLineNamesFormatAndEncoding) {
    SKIP_WITHOUT_SOUND_FILES();
    const TempFolder folder;
    const std::string wav = folder.path("signal.wav");
    const ToolResult result =
        ToolProcess::run(join(join(signalIn("int16"), {"-q", "--record", wav}), SAFETY));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("  record    48000 samples to " + wav +
                              " (int16 as WAV 16-bit PCM, 48000 Hz, 1 channel)"),
              std::string::npos)
        << result.out;
}

// FLAC holds int16 exactly; float and int32 samples, which it cannot hold, go to 24-bit PCM as
// libsndfile converts them (floats times 2^23, rounded, clipped at full scale rather than
// wrapped round; int32 its top 24 bits), and the summary says so.
TEST(ToolRecordsTheDeviceFormat, FlacTakesEachFormatAtItsNearest) {
    SKIP_WITHOUT_SOUND_FILES();
    const TempFolder folder;
    const std::string raw = folder.path("signal.raw");
    const std::string flac = folder.path("signal.flac");

    completedRun(join(signalIn("int16"), {"--record", raw}));
    JsonFigures figures = completedRun(join(signalIn("int16"), {"--record", flac}));
    EXPECT_EQ(figures.string("recording.fileFormat"), "FLAC 16-bit PCM");
    EXPECT_TRUE(figures.boolean("recording.exact"));
    EXPECT_EQ(soxInfo("-b", flac, folder), "16");
    EXPECT_TRUE(soxSamples(flac, folder) == readBytes(raw));

    // Amplitude 1.5 passes full scale: those samples must clip, not wrap to the other sign.
    for (const char* amplitude : {"0.7", "1.5"}) {
        SCOPED_TRACE(amplitude);
        completedRun(join(signalIn("float32", amplitude), {"--record", raw}));
        figures = completedRun(join(signalIn("float32", amplitude), {"--record", flac}));
        EXPECT_EQ(figures.string("recording.sampleFormat"), "float32");
        EXPECT_EQ(figures.string("recording.fileFormat"),
                  "FLAC 24-bit PCM, float scaled so that 1.0 is full scale");
        EXPECT_FALSE(figures.boolean("recording.exact"));
        EXPECT_EQ(soxInfo("-b", flac, folder), "24");
        const std::vector<float> given = valuesOf<float>(readBytes(raw));
        // sox puts a 24-bit sample in the top of a 32-bit one.
        const std::string decoded = folder.path("decoded.s32");
        ASSERT_EQ(ForeignTool::run(
                      {SOX, flac, "-t", "raw", "-e", "signed-integer", "-b", "32", "-L", decoded}),
                  0);
        const std::vector<std::int32_t> held = valuesOf<std::int32_t>(readBytes(decoded));
        ASSERT_EQ(held.size(), given.size());
        for (std::size_t i = 0; i < held.size(); ++i) {
            const double scaled = std::nearbyint(static_cast<double>(given[i]) * 8388608.0);
            const double expected = std::min(8388607.0, std::max(-8388608.0, scaled));
            ASSERT_EQ(held[i] / 256, static_cast<std::int32_t>(expected)) << i;
        }
    }

    completedRun(join(signalIn("int32"), {"--record", raw}));
    figures = completedRun(join(signalIn("int32"), {"--record", flac}));
    EXPECT_EQ(figures.string("recording.fileFormat"),
              "FLAC 24-bit PCM, int32 cut to its top 24 bits");
    const std::vector<std::int32_t> given = valuesOf<std::int32_t>(readBytes(raw));
    const std::string decoded = folder.path("decoded.s32");
    ASSERT_EQ(ForeignTool::run(
                  {SOX, flac, "-t", "raw", "-e", "signed-integer", "-b", "32", "-L", decoded}),
              0);
    const std::vector<std::int32_t> held = valuesOf<std::int32_t>(readBytes(decoded));
    ASSERT_EQ(held.size(), given.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        ASSERT_EQ(held[i],
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(given[i]) & 0xFFFFFF00u))
            << i;
    }
}

// The loopback hands back the tool's own tone, float64: the WAV holds it as 64-bit float, each
// sample the tone's.
TEST(ToolRecordsTheDeviceFormat, LoopbackToneAsWrittenInFloat64) {
    SKIP_WITHOUT_SOUND_FILES();
    const TempFolder folder;
    const std::string wav = folder.path("loop.wav");
    const JsonFigures figures =
        completedRun({"--device", "loopback", "--samples", "9600", "--tone-frequency", "480",
                      "--tone-amplitude", "0.25", "--record", wav});
    EXPECT_EQ(figures.string("recording.sampleFormat"), "float64");
    EXPECT_EQ(figures.string("recording.fileFormat"), "WAV 64-bit float");
    EXPECT_EQ(soxInfo("-b", wav, folder), "64");
    const std::vector<double> held = valuesOf<double>(sndfileSamples(wav));
    ASSERT_EQ(held.size(), 9600u);
    const double cyclesPerSample = 480.0 / 48000.0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const double cycles = std::fmod(static_cast<double>(i) * cyclesPerSample, 1.0);
        ASSERT_EQ(held[i], 0.25 * std::sin(6.283185307179586 * cycles)) << i;
    }
}

class ToolReplaysEachFormat : public ::testing::TestWithParam<DeviceFormat> {};

// A WAV that sox made, replayed by the file device in its own format and recorded: sox decodes
// the recording to the very bytes of the original, in the same encoding.
TEST_P(ToolReplaysEachFormat, IntoTheSameSamples) {
    SKIP_WITHOUT_SOUND_FILES();
    const DeviceFormat& format = GetParam();
    const TempFolder folder;
    const std::string original = folder.path("original.wav");
    const std::string copy = folder.path("copy.wav");
    const bool isFloat = std::string(format.format).rfind("float", 0) == 0;
    ASSERT_EQ(ForeignTool::run({SOX, "-n", "-r", "8000", "-e",
                                isFloat ? "floating-point" : "signed-integer", "-b", format.bits,
                                original, "synth", "0.5", "sine", "440", "gain", "-1"}),
              0);
    const JsonFigures figures =
        completedRun({"--device", "file", "--option", "Path=" + original, "--option", "Pace=fast",
                      "--duration", "0", "--record", copy});
    EXPECT_EQ(figures.string("recording.sampleFormat"), format.format);
    EXPECT_EQ(figures.string("recording.fileFormat"), format.encoding);
    EXPECT_EQ(soxInfo("-e", copy, folder), format.soxEncoding);
    EXPECT_EQ(soxInfo("-b", copy, folder), format.bits);
    const std::string before = soxSamples(original, folder);
    EXPECT_EQ(before.size(), 4000u * std::stoul(format.bits) / 8);
    EXPECT_TRUE(soxSamples(copy, folder) == before);
    EXPECT_TRUE(sndfileSamples(copy) == sndfileSamples(original));
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolReplaysEachFormat, ::testing::ValuesIn(DEVICE_FORMATS),
                         formatName);

// The numeric converter, named, still records: its doubles go to the device's format.
TEST(ToolRecordsTheDeviceFormat, ThroughTheNumericConverterToo) {
    SKIP_WITHOUT_SOUND_FILES();
    const TempFolder folder;
    const std::string wav = folder.path("numeric.wav");
    const std::string raw = folder.path("frames.raw");
    const JsonFigures figures =
        completedRun(join(signalIn("int16"), {"--converter", "numeric", "--record", wav}));
    EXPECT_NE(figures.string("converter").find("tovan_numeric_converter"), std::string::npos);
    EXPECT_EQ(figures.string("recording.fileFormat"), "WAV 16-bit PCM");
    completedRun(join(signalIn("int16"), {"--record", raw}));
    EXPECT_TRUE(sndfileSamples(wav) == readBytes(raw));
}

// The tool learns a converter's kind from the module, not from its file name: a renamed copy of
// either converter records the same samples (a frames converter taken for the numeric one by its
// name read its blocks as vectors and crashed).
struct RenamedConverter {
    std::string name;
    std::string original;
};

void PrintTo(const RenamedConverter& copy, std::ostream* out) { *out << copy.name; }

class ToolTakesARenamedConverter : public ::testing::TestWithParam<RenamedConverter> {};

TEST_P(ToolTakesARenamedConverter, ForWhatItIs) {
    SKIP_WITHOUT_SOUND_FILES();
    const TempFolder folder;
    const std::string copy = folder.path(GetParam().name + MODULE_SUFFIX);
    std::filesystem::copy_file(GetParam().original, copy);
    const std::string wav = folder.path("renamed.wav");
    const std::string raw = folder.path("frames.raw");
    const JsonFigures figures =
        completedRun(join(signalIn("int16"), {"--converter", copy, "--record", wav}));
    EXPECT_EQ(figures.string("recording.fileFormat"), "WAV 16-bit PCM");
    completedRun(join(signalIn("int16"), {"--record", raw}));
    EXPECT_TRUE(sndfileSamples(wav) == readBytes(raw));
}

INSTANTIATE_TEST_SUITE_P(Copies, ToolTakesARenamedConverter,
                         ::testing::Values(RenamedConverter{"my_frames", FRAMES_CONVERTER_PATH},
                                           RenamedConverter{"tovan_frames_converter",
                                                            NUMERIC_CONVERTER_PATH}),
                         [](const ::testing::TestParamInfo<RenamedConverter>& info) {
                             return info.index == 0 ? std::string("FramesUnderAnotherName")
                                                    : std::string("NumericUnderTheFramesName");
                         });

// Pace=fast: at one sample a second, 5000 samples each way would take the clock 5000 s; without
// it they take what the host takes. The paced default makes none of its first 1000 in a second.
TEST(SignalDevicePace, FastRunsWithoutTheClockBothWays) {
    const Arguments slow{"--option",        "SampleRate=1", "--option",
                         "BufferSize=1000", "--option",     "TotalSamples=5000"};
    const JsonFigures in =
        completedRun(join(slow, {"--option", "Pace=fast", "--direction", "in", "--duration", "0"}));
    EXPECT_EQ(in.whole("input.samples"), 5000u);
    EXPECT_TRUE(in.boolean("input.deviceDone"));
    EXPECT_EQ(in.string("deviceProperties.Pace"), "fast");

    // Synchronous output: each datum goes to the device within the write, none waits in a queue.
    const JsonFigures out =
        completedRun(join(slow, {"--option", "Pace=fast", "--direction", "out", "--chunk", "500",
                                 "--output-limit", "0", "--duration", "0"}));
    EXPECT_EQ(out.whole("output.samples"), 5000u);
    EXPECT_EQ(out.whole("output.taken"), 5000u);
    EXPECT_TRUE(out.boolean("output.deviceDone"));

    const ToolResult paced =
        ToolProcess::run(join(slow, {"--json", "-q", "--direction", "in", "--duration", "1"}));
    EXPECT_EQ(paced.exitCode, 0) << paced.err;
    const JsonFigures pacedFigures(paced.out);
    EXPECT_EQ(pacedFigures.whole("input.samples"), 0u);
    EXPECT_EQ(pacedFigures.string("deviceProperties.Pace"), "realtime");
}

// The probe tells the option, its choices and its default, from the module's description.
TEST(SignalDevicePace, IsDescribedByTheProbe) {
    const ToolResult result = ToolProcess::run({"--probe", "signal", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json probe = nlohmann::json::parse(result.out);
    const nlohmann::json* pace = nullptr;
    for (const nlohmann::json& option : probe.at("options")) {
        if (option.at("name") == "Pace") {
            pace = &option;
        }
    }
    ASSERT_NE(pace, nullptr) << result.out;
    EXPECT_EQ(pace->at("default"), "realtime");
    EXPECT_EQ(pace->at("choices"), nlohmann::json::array({"realtime", "fast"}));
    const ToolResult bad = ToolProcess::run({"--option", "Pace=slow", "--duration", "0.1"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("tovan:signal:badOptionValue"), std::string::npos) << bad.err;
}

} // namespace

namespace {

// A device that takes output as fast as it comes (the signal device at Pace=fast, written
// synchronously, which never refuses) must not keep the run from reading: each pass of the loop
// writes at most a queue's worth (here one datum) and then reads. Were the loop to stay with the
// writer, the input would hold at most its limit (4096) when the run ends.
TEST(ToolLoop, ReadsWhileAFastDeviceTakesEveryWrite) {
    const ToolResult result = ToolProcess::run(
        {"--json", "-q", "--option", "Pace=fast", "--output-limit", "0", "--duration", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const JsonFigures figures(result.out);
    EXPECT_GT(figures.whole("output.samples"), 0u);
    EXPECT_GT(figures.whole("input.samples"), 2u * 4096u);
}

#if !defined(_WIN32)
// A listening socket on 127.0.0.1 with a free port, closed when it goes.
class Listener {
public:
    Listener() : socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(socket, 1) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port = ntohs(address.sin_port);
    }
    ~Listener() {
        if (peer >= 0) {
            ::close(peer);
        }
        if (socket >= 0) {
            ::close(socket);
        }
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The first peer, waited for at most 30 s; false when none came.
    bool accept() {
        pollfd wanted{socket, POLLIN, 0};
        if (::poll(&wanted, 1, 30000) != 1) {
            return false;
        }
        peer = ::accept(socket, nullptr, nullptr);
        return peer >= 0;
    }
    bool send(const void* bytes, std::size_t size) const {
        return ::send(peer, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }

    int port = 0;

private:
    int socket;
    int peer = -1;
};

// A device that sends a burst and then nothing, its link still open: the burst reaches the WAV
// within a moment, not only once more samples come or the run ends, so that a crash (kill -9)
// or a power cut then loses none of it.
TEST(ToolRecordsAQuietDevice, WithinAMomentOfItsLastSamples) {
    SKIP_WITHOUT_SOUND_FILES();
    Listener listener;
    ASSERT_NE(listener.port, 0);
    TempFolder folder;
    const std::string path = folder.path("quiet.wav");
    ToolProcess tool({"--json", "-q", "--device", "tcp", "--option",
                      "Port=" + std::to_string(listener.port), "--option", "SampleFormat=float32",
                      "--option", "SampleRate=1000", "--option", "EndOfStreamWait=0", "--direction",
                      "in", "--duration", "120", "--record", path});
    ASSERT_TRUE(listener.accept()) << tool.errorSoFar();
    std::vector<float> burst(1000);
    for (std::size_t i = 0; i < burst.size(); ++i) {
        burst[i] = static_cast<float>(i) / 1000.0f;
    }
    ASSERT_TRUE(listener.send(burst.data(), burst.size() * sizeof(float)));
    const std::string count = folder.path("count.txt");
    const bool recorded = fixture::eventually([&] {
        return ForeignTool::run({SOX, "--i", "-s", path}, "", count) == 0 &&
               readBytes(count) == "1000\n";
    });
    EXPECT_TRUE(recorded) << "sox counts " << readBytes(count) << tool.errorSoFar();
    ASSERT_TRUE(tool.interrupt());
    const ToolResult result = tool.wait();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(JsonFigures(result.out).whole("recording.samples"), 1000u);
}
#endif

} // namespace
