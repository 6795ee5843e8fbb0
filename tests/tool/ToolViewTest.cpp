// What a person reads of tovan-stream: numbers written plainly, the progress line's content at
// any width, the summary's words, the reasons of write errors, and recordings to standard output
// that a shell pipeline can take.
#include "NumberText.hpp"
#include "ProgressLine.hpp"
#include "RecordingTestSupport.hpp"
#include "ToolProcess.hpp"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <csignal>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using recordingtest::TempFolder;
using tooltest::ToolOptions;
using tooltest::ToolProcess;
using tooltest::ToolResult;
using tovanstream::NumberText;
using tovanstream::ProgressLine;

using Arguments = std::vector<std::string>;

// Appended to most runs of the tool in these tests, so that a run that does not end by itself is
// still bounded at 60 seconds. join puts it last, so a line that already holds --duration 0 names
// the option twice, with this value after its own.
const Arguments SAFETY{"--duration", "60"};

// Takes the first list by value and appends to that copy, so shared constants such as SAFETY and
// the test parameters stay as they are. The order of both lists is kept, with the second after the
// first.
Arguments join(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Searches the extensions that the recording library linked into this test reports. The extension
// is compared whole, with its leading dot: ".wav" can match, "wav" cannot. Tests use the answer to
// skip a format that the build lacks.
bool buildKnows(const std::string& extension) {
    for (const std::string& known : tovanrecording::recordingExtensions()) {
        if (known == extension) {
            return true;
        }
    }
    return false;
}

// Splits at '\n' and drops it. A final line end adds no empty line, so "a\nb\n" gives two entries,
// which the row counts below rely on. Empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> all;
    for (std::string line; std::getline(stream, line);) {
        all.push_back(line);
    }
    return all;
}

// A number in the exponent form of a stream's default or scientific notation: "5e+04".
const std::regex EXPONENT("[0-9]e[+-]?[0-9]");

TEST(NumberText, WritesPlainDecimalsThatReadBack) {
    // Values where a stream's default six digits would fall into exponents or lose digits
    // (10000000, 0.0000001, 123456789012) stand beside ordinary ones. Negative zero must lose its
    // sign.
    const std::vector<std::pair<double, const char*>> cases{{48000.0, "48000"},
                                                            {50000.0, "50000"},
                                                            {1.0e7, "10000000"},
                                                            {0.25, "0.25"},
                                                            {1.0e-7, "0.0000001"},
                                                            {44100.5, "44100.5"},
                                                            {0.1, "0.1"},
                                                            {-2.5, "-2.5"},
                                                            {0.0, "0"},
                                                            {-0.0, "0"},
                                                            {123456789012.0, "123456789012"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(NumberText::plain(value), text) << value;
    }
    // The extremes of double and a fraction without a finite decimal form. Equality after strtod
    // is exact, so the text must carry enough digits to name this one double, even where that
    // takes hundreds of places, as for 5e-324, the smallest positive value.
    for (const double value : {1.0 / 3.0, 1.0e300, 5e-324, std::numeric_limits<double>::max()}) {
        const std::string text = NumberText::plain(value);
        EXPECT_FALSE(std::regex_search(text, EXPONENT)) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
    // The second argument is the most decimals to write, not a fixed number: 2.5 with three stays
    // "2.5" and 3.0 with one becomes "3". 12551942.25 is exact in binary and lies halfway between
    // .2 and .3; the expected text takes the even digit.
    EXPECT_EQ(NumberText::plain(12551942.25, 1), "12551942.2");
    EXPECT_EQ(NumberText::plain(2.5, 3), "2.5");
    EXPECT_EQ(NumberText::plain(3.0, 1), "3");
    // Exactly one takes the bare noun; zero takes the plural like two.
    EXPECT_EQ(NumberText::counted(1, "buffer"), "1 buffer");
    EXPECT_EQ(NumberText::counted(0, "buffer"), "0 buffers");
    EXPECT_EQ(NumberText::counted(2, "gap"), "2 gaps");
}

// Fills the figures with extreme values, so that the parts of the line come out as long as they
// can be and the width test has something to cut.
ProgressLine::Figures busiestFigures() {
    ProgressLine::Figures figures;
    figures.seconds = 1.0e9;
    figures.input.streamed = true;
    figures.input.samplesPerSecond = 1.0e300;
    // All bits set: 18446744073709551615, the largest total the type holds.
    figures.input.total = ~0ull;
    figures.input.fill = 1.0;
    // Copied after the input is filled in; moved further up, the output would keep its defaults
    // and the line would be shorter than meant.
    figures.output = figures.input;
    figures.inputLevel = 1.0;
    figures.done = 0.5;
    figures.secondsLeft = 1.0e12;
    figures.recordedBytes = std::numeric_limits<long long>::max();
    return figures;
}

// Whatever the figures, the line fits the width given; narrowed, it keeps the time, the share
// done and each direction's total longest.
TEST(ToolProgress, LineFitsAnyWidth) {
    const ProgressLine::Figures busiest = busiestFigures();
    // Starts at width 1, where not even the time fits whole, and goes on to 200, where the
    // ordinary figures below are shown in full.
    for (std::size_t width = 1; width <= 200; ++width) {
        EXPECT_LE(ProgressLine::format(busiest, width).size(), width) << width;
    }
    ProgressLine::Figures usual;
    usual.seconds = 2.0;
    // In order: streamed, samples per second, total samples, and how full the queue is. They show
    // up below as "(48.0k/s)", "96.0k" and "q  50%"; the input level of 0.5 fills four of the
    // bar's eight cells.
    usual.input = {true, 48000.0, 96000, 0.5};
    usual.output = usual.input;
    usual.inputLevel = 0.5;
    usual.done = 0.4;
    usual.secondsLeft = 3.0;
    usual.recordedBytes = 768000;
    EXPECT_EQ(ProgressLine::format(usual, 200),
              "2.0 s  40%, 3 s left  in 96.0k (48.0k/s) q  50% [####    ]  out 96.0k (48.0k/s) "
              "q  50%  rec 768 kB");
    // The full line is exactly 98 characters, so it must still be whole at 98. One less drops both
    // queue fills together, which leaves 84 characters rather than a line cut at its end.
    EXPECT_EQ(ProgressLine::format(usual, 98).size(), 98u);
    EXPECT_EQ(ProgressLine::format(usual, 97),
              "2.0 s  40%, 3 s left  in 96.0k (48.0k/s) [####    ]  out 96.0k (48.0k/s)  rec "
              "768 kB");
    // Below 84 the two rates go, leaving 64 characters.
    EXPECT_EQ(ProgressLine::format(usual, 79),
              "2.0 s  40%, 3 s left  in 96.0k [####    ]  out 96.0k  rec 768 kB");
    // Below 64 the level bar and the recorded size are gone, which leaves 41 characters.
    EXPECT_EQ(ProgressLine::format(usual, 59), "2.0 s  40%, 3 s left  in 96.0k  out 96.0k");
    // Below 41 the share done and the time left go together; what remains is 26 characters long,
    // so the next check at 26 is an exact fit.
    EXPECT_EQ(ProgressLine::format(usual, 39), "2.0 s  in 96.0k  out 96.0k");
    // A total is shown whole or not at all: "in 9" would read as nine samples.
    EXPECT_EQ(ProgressLine::format(usual, 26), "2.0 s  in 96.0k  out 96.0k");
    // One character short of both totals, the output's goes first. The input's then needs 15, and
    // at 14 only the time is left.
    EXPECT_EQ(ProgressLine::format(usual, 25), "2.0 s  in 96.0k");
    EXPECT_EQ(ProgressLine::format(usual, 15), "2.0 s  in 96.0k");
    EXPECT_EQ(ProgressLine::format(usual, 14), "2.0 s");
    EXPECT_EQ(ProgressLine::format(usual, 10), "2.0 s");
    EXPECT_EQ(ProgressLine::format(usual, 5), "2.0 s");
    // Only the time itself is cut in the middle, once the width is below its five characters.
    EXPECT_EQ(ProgressLine::format(usual, 3), "2.0");
}

// The share done and the time left, from --duration, --samples (at the throughput so far, the
// slower direction's), or whichever of both ends the run first.
TEST(ToolProgress, TellsTheShareDoneAndTheTimeLeftOfABoundedRun) {
    // One bounded or unbounded run, looked at after two seconds. In done and left, -1 stands for a
    // value that cannot be told.
    struct Case {
        const char* name;
        double duration;
        unsigned long long samples;
        unsigned long long read;
        unsigned long long written;
        bool output;
        double done;
        double left;
    };
    // With 500 of 2000 samples after 2 s, the share is 0.25 and the speed 250 samples/s, so the
    // other 1500 take 6 s. With 1000 read but 500 written, the 500 count. Nothing moved gives a
    // share of 0 but no speed, hence no time left. A duration of 4 s leaves 2 s, less than the 6 s
    // the samples need, so it decides; 2 s of a duration of 1 s is held at 1.0 with 0 left.
    const std::vector<Case> cases{{"Unbounded", 0.0, 0, 500, 500, true, -1.0, -1.0},
                                  {"Duration", 10.0, 0, 500, 500, true, 0.2, 8.0},
                                  {"DurationOver", 1.0, 0, 500, 500, true, 1.0, 0.0},
                                  {"Samples", 0.0, 2000, 500, 500, false, 0.25, 6.0},
                                  {"SamplesSlowerDirection", 0.0, 2000, 1000, 500, true, 0.25, 6.0},
                                  {"SamplesNothingMovedYet", 0.0, 2000, 0, 0, true, 0.0, -1.0},
                                  {"DurationEndsFirst", 4.0, 2000, 500, 500, true, 0.5, 2.0},
                                  {"SamplesEndFirst", 100.0, 1000, 500, 500, true, 0.5, 2.0}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ProgressLine::Figures figures;
        figures.seconds = 2.0;
        // The rate is 0 in each case, so the expected times can come only from the totals and the
        // seconds elapsed, not from samplesPerSecond.
        figures.input = {true, 0.0, each.read, -1.0};
        figures.output = {each.output, 0.0, each.written, -1.0};
        ProgressLine::bound(figures, each.duration, each.samples);
        EXPECT_DOUBLE_EQ(figures.done, each.done);
        EXPECT_DOUBLE_EQ(figures.secondsLeft, each.left);
    }
    // 3725 s is 1 h 2 min 5 s, and the seconds are dropped once there are hours; 75.2 s is rounded
    // up to 76, so 1 min 16 s. The share is padded to two digits, hence three spaces before "1%".
    // Neither direction is filled in, and neither appears on the line.
    ProgressLine::Figures later;
    later.seconds = 1.0;
    later.secondsLeft = 3725.0;
    later.done = 0.01;
    EXPECT_EQ(ProgressLine::format(later), "1.0 s   1%, 1 h 2 min left");
    later.secondsLeft = 75.2;
    EXPECT_EQ(ProgressLine::format(later), "1.0 s   1%, 1 min 16 s left");
    // Sizes count in thousands, not in 1024s: 999 is the last value in plain bytes, and 1234567
    // becomes 1.2 MB.
    EXPECT_EQ(ProgressLine::shortBytes(999), "999 B");
    EXPECT_EQ(ProgressLine::shortBytes(1234567), "1.2 MB");
}

// One run of the tool and the pieces of text its summary must hold, in any order. "FOLDER/" in the
// arguments stands for the test's temporary folder, which does not exist yet when the parameters
// are made.
struct SummaryCase {
    const char* name;
    Arguments arguments;
    std::vector<std::string> parts;
};

class ToolSummaryText : public ::testing::TestWithParam<SummaryCase> {};

// The text summary writes rates as plain numbers whatever came before them on the line, and
// a noun in the singular for exactly one.
TEST_P(ToolSummaryText, WritesPlainNumbersAndWords) {
    TempFolder folder;
    Arguments arguments = GetParam().arguments;
    // The placeholder is replaced only at the start of an argument or right after "Path="; 7 and
    // 12 are the lengths of those two prefixes. Placed elsewhere in an argument, it would reach
    // the tool unchanged.
    for (std::string& argument : arguments) {
        if (argument.rfind("FOLDER/", 0) == 0) {
            argument = folder.path(argument.substr(7));
        } else if (argument.rfind("Path=FOLDER/", 0) == 0) {
            argument = "Path=" + folder.path(argument.substr(12));
        }
    }
    // A replay needs its file first: a WAV recording at 50000 frames/s, which holds no time of
    // its first sample (a time before the rate set the precision that the rate was written in).
    if (!buildKnows(".wav")) {
        // This skips the cases that never open made.wav too, because the file is made before each
        // of them.
        GTEST_SKIP() << "this build has no libsndfile for .wav";
    }
    const ToolResult made = ToolProcess::run(
        join({"-q", "--direction", "in", "--option", "SampleRate=50000", "--option",
              "TotalSamples=1000", "--record", folder.path("made.wav")},
             SAFETY));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The case's own arguments stand between -q and SAFETY. The recording above must have
    // succeeded first, or a replay would fail for want of its file.
    const ToolResult result = ToolProcess::run(join(join({"-q"}, arguments), SAFETY));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& part : GetParam().parts) {
        std::string expected = part;
        if (expected.find("FOLDER/") != std::string::npos) {
            expected.replace(expected.find("FOLDER/"), 7, folder.path(""));
        }
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected << " in\n"
                                                                << result.out;
    }
    // rfind with position 0 asks whether the line begins with the text. Lines about the converter
    // and the device are left out of the check; any other line with a digit, an "e" and a further
    // digit, as in "5e+04", fails.
    for (const std::string& line : lines(result.out)) {
        if (line.rfind("  converter", 0) != 0 && line.rfind("  device", 0) != 0) {
            EXPECT_FALSE(std::regex_search(line, EXPONENT)) << line;
        }
    }
}

// The rates are ones that short stream output would write as 5e+04 and 1e+07. The space before "
// 10000000" keeps it from matching the tail of a longer number. In each case the samples fill one
// buffer, for instance 64 samples with BufferSize=64, so "1 buffer" must stand in the singular.
INSTANTIATE_TEST_SUITE_P(
    Runs, ToolSummaryText,
    ::testing::Values(
        SummaryCase{"ReplayAtFiftyKilohertz",
                    {"--device", "file", "--option", "Path=FOLDER/made.wav", "--option",
                     "Pace=fast", "--duration", "0"},
                    {"  input     1000 samples read in 1 buffer,",
                     "first sample at an unknown time, 50000 frames/s, 1 channel; 0 gaps, 0 "
                     "samples lost, 0 overflows"}},
        SummaryCase{"RecordingAtTenMegahertz",
                    {"--direction", "in", "--option", "SampleRate=10000000", "--option",
                     "TotalSamples=1000", "--option", "BufferSize=1000", "--duration", "0",
                     "--record", "FOLDER/fast.csv"},
                    {" 10000000 frames/s, 1 channel;", "  input     1000 samples read in 1 buffer,",
                     "(float64, 10000000 Hz, 1 channel)"}},
        SummaryCase{"OneOfEach",
                    {"--device", "skeleton", "--samples", "64", "--option", "BufferSize=64",
                     "--option", "Interval=0.001"},
                    {"  input     64 samples read in 1 buffer, "}}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

#if !defined(_WIN32)
// The parameter is a file extension with its dot, which also picks the recording's format.
class ToolFullRecording : public ::testing::TestWithParam<const char*> {};

// While it lives, files that this process and its children write stop growing at 64 KiB, as on a
// full disk: a write past it fails with EFBIG instead of raising SIGXFSZ. (A special file such as
// /dev/full is refused as a recording before anything is written.)
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The hard one stays, because an ordinary process may raise
    // its soft limit again up to the hard one, and the destructor depends on that. Both the limit
    // and an ignored signal pass on to a program started from here.
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &kept);
        rlimit limited = kept;
        limited.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limited);
        keptHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    // Puts back the limit and the handler found by the constructor, so the tests that run later in
    // this process can write files of any size again.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, keptHandler);
    }
    // A copy would restore the limit a second time, perhaps while another object still needs it
    // lowered.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit kept{};
    void (*keptHandler)(int) = SIG_DFL;
};

// A recording that the system stops writing ends with the system's own words for it, in every
// format, and without libsndfile's "System error :" before them.
TEST_P(ToolFullRecording, GivesTheSystemsReason) {
    const std::string extension = GetParam();
    if (!buildKnows(extension)) {
        GTEST_SKIP() << "this build has no libsndfile for " << extension;
    }
    TempFolder folder;
    const std::string path = folder.path("full" + extension);
    ToolResult result;
    {
        // Lives for the run alone. The checks after this block, and whatever the test program
        // writes about them, run with the old limit.
        const FileSizeLimit limit;
        // 0.3 s at 48000 frames/s is 14400 samples; as raw float64 that is 115200 bytes, well past
        // the limit of 65536, so the write fails during the run.
        result = ToolProcess::run({"-q", "--direction", "in", "--option", "SampleRate=48000",
                                   "--duration", "0.3", "--record", path});
    }
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // Asked of the system here rather than written out, since the wording of an error number
    // differs between platforms.
    const std::string reason = std::generic_category().message(EFBIG);
    EXPECT_NE(result.err.find("tovan-stream: tovan:recording:couldNot"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(path + "' "), std::string::npos) << result.err;
    // The reason must come right after a colon and end the line with a full stop, so nothing may
    // be added on either side of it.
    EXPECT_NE(result.err.find(": " + reason + ".\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("System error"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolFullRecording, ::testing::Values(".csv", ".raw", ".wav"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Drops the dot, as googletest allows only letters, digits and
                             // underscores in a parameter's name.
                             return std::string(info.param).substr(1);
                         });
#endif

// --record - --format csv: standard output holds the recording alone, a time column and the
// channel's name in its header; the summary goes to standard error.
TEST(ToolRecordsToStandardOutput, CsvWithATimeColumnAndChannelNames) {
    const ToolResult result = ToolProcess::run(
        join({"-q", "--direction", "in", "--option", "Waveform=counter", "--option",
              "SampleRate=8000", "--option", "TotalSamples=2000", "--duration", "0", "--record",
              "-", "--format", "csv", "--time-column", "--channel-names", "counter"},
             SAFETY));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> rows = lines(result.out);
    // The header and 2000 rows. This is an ASSERT because the fixed rows below are read by index.
    ASSERT_EQ(rows.size(), 2001u) << result.out.substr(0, 200);
    EXPECT_EQ(rows[0], "time,counter");
    EXPECT_EQ(rows[1], "0,0");
    EXPECT_EQ(rows[2], "0.000125,1");
    EXPECT_EQ(rows[3], "0.00025,2");
    // Row 0 is the header, so frame 1600 is in row 1601, at 1600 / 8000 = 0.2 s.
    EXPECT_EQ(rows[1601], "0.2,1600");
    for (std::size_t frame = 0; frame < 2000; ++frame) {
        const std::string& row = rows[frame + 1];
        const std::size_t comma = row.find(',');
        ASSERT_NE(comma, std::string::npos) << row;
        // Compared exactly: the time's text must read back as the same double that the division
        // gives. A time summed up step by step could drift away from it.
        EXPECT_EQ(std::strtod(row.substr(0, comma).c_str(), nullptr),
                  static_cast<double>(frame) / 8000.0)
            << row;
        // The counter's value is the frame's number, so a lost, doubled or swapped row shows at
        // once. The test stops there, as the rows after it would likely differ too.
        ASSERT_EQ(row.substr(comma + 1), std::to_string(frame)) << row;
    }
    EXPECT_NE(result.err.find("summary: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("  record    2000 samples to standard output (float64, 8000 Hz, 1 "
                              "channel)"),
              std::string::npos)
        << result.err;
}

// A CSV file with a time column and named channels reads back through the recording library:
// the time is a column of its own before the samples.
TEST(ToolRecordsCsv, WithATimeColumnThatReadsBack) {
    TempFolder folder;
    const std::string path = folder.path("timed.csv");
    const ToolResult result = ToolProcess::run(
        join({"-q", "--direction", "in", "--option", "Waveform=counter", "--option",
              "SampleRate=4000", "--option", "TotalSamples=400", "--duration", "0", "--record",
              path, "--time-column", "--channel-names", "counter"},
             SAFETY));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::unique_ptr<tovanrecording::RecordingReader> reader =
        tovanrecording::openRecording(path);
    // The reader counts the time column as a channel, so one recorded channel comes back as two,
    // and 400 frames as 800 values. Even indexes hold the times and odd ones the counter.
    ASSERT_EQ(reader->format().channels, 2u);
    const std::vector<double> values = recordingtest::readAll(*reader, 128);
    ASSERT_EQ(values.size(), 800u);
    for (std::size_t frame = 0; frame < 400; ++frame) {
        ASSERT_EQ(values[2 * frame], static_cast<double>(frame) / 4000.0) << frame;
        ASSERT_EQ(values[2 * frame + 1], static_cast<double>(frame)) << frame;
    }
    EXPECT_EQ(lines(recordingtest::readBytes(path)).front(), "time,counter");
}

// Options for a run whose output is compared byte by byte. The int16 sample 10 is the bytes 0A 00,
// and 0A is also a line end, which text handling on some platforms would change.
ToolOptions binaryStandardOutput() {
    ToolOptions options;
    options.binaryOutput = true;
    return options;
}

// --record - --format raw: the samples' bytes alone on standard output, little-endian, and the
// JSON summary on standard error; no sidecar, so no file in the working folder.
TEST(ToolRecordsToStandardOutput, RawSamplesAndTheJsonSummaryApart) {
    TempFolder folder;
    ToolOptions options = binaryStandardOutput();
    options.workingFolder = folder.path("");
    const ToolResult result = ToolProcess::run(
        join({"--json", "-q", "--direction", "in", "--option", "Waveform=counter", "--option",
              "SampleFormat=int16", "--option", "SampleRate=48000", "--option", "TotalSamples=3000",
              "--duration", "0", "--record", "-", "--format", "raw"},
             SAFETY),
        options);
    // Looked at before the exit code, so that a stray file is reported even when the run failed.
    // ADD_FAILURE goes on, and so names each one.
    for (const auto& left : std::filesystem::directory_iterator(folder.path(""))) {
        ADD_FAILURE() << "left in the working folder: " << left.path();
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(result.out.size(), 3000u * 2) << result.err;
    // Puts each sample together from its low byte first: 259 arrives as 03 01, and 3 | (1 << 8) is
    // 259. The casts matter because char may be signed, and a byte of 0x80 would then count as
    // -128. The largest value, 2999, leaves the sign bit clear.
    for (std::size_t index = 0; index < 3000; ++index) {
        const auto low = static_cast<unsigned char>(result.out[2 * index]);
        const auto high = static_cast<unsigned char>(result.out[2 * index + 1]);
        ASSERT_EQ(low | (high << 8), static_cast<int>(index)) << index;
    }
    // parse throws on anything before or after the JSON value, so this also shows that standard
    // error holds the summary alone.
    const nlohmann::json summary = nlohmann::json::parse(result.err);
    EXPECT_EQ(summary.at("recording").at("samples"), 3000u);
    EXPECT_EQ(summary.at("recording").at("path"), "-");
}

#if !defined(_WIN32)
// A reader that goes away (head) ends the run as an error that names the broken pipe, after the
// device was closed, rather than a process killed by SIGPIPE with its device open.
TEST(ToolRecordsToStandardOutput, AReaderThatGoesAwayEndsTheRunCleanly) {
    TempFolder folder;
    // The shell reports the status of a pipeline's last command, here head. The tool therefore
    // runs in a subshell that writes its own status to a file. The line sets no limit of time or
    // samples: the run is meant to end by the closed pipe.
    const std::string line = "( '" + std::string(TOVAN_STREAM_PATH) +
                             "' --duration 0 --direction in --option SampleRate=48000 --record - "
                             "--format csv 2> '" +
                             folder.path("err") + "'; echo $? > '" + folder.path("status") +
                             "' ) | head -n 2 > '" + folder.path("out") + "'";
    ASSERT_EQ(std::system(line.c_str()), 0);
    // The two lines head lets through: the header with the channel's default name, and the first
    // sample.
    EXPECT_EQ(recordingtest::readBytes(folder.path("out")), "channel1\n0\n");
    EXPECT_EQ(recordingtest::readBytes(folder.path("status")), "1\n");
    const std::string err = recordingtest::readBytes(folder.path("err"));
    EXPECT_NE(err.find("[message] info tovan:signal:closed: "), std::string::npos) << err;
    EXPECT_NE(err.find("tovan-stream: tovan:recording:couldNotWrite: The recording 'standard "
                       "output' failed while writing samples: " +
                       std::generic_category().message(EPIPE) + "."),
              std::string::npos)
        << err;
    // The first and the last place of the prefix are the same, so it appears once: the broken pipe
    // is not reported again while the run is being closed.
    EXPECT_EQ(err.find("tovan-stream: "), err.rfind("tovan-stream: ")) << "one error: " << err;
}
#endif

// A command line to be refused, and a piece of the message that must say why.
struct BadRecordLine {
    const char* name;
    Arguments arguments;
    const char* message;
};

class ToolRecordCommandLine : public ::testing::TestWithParam<BadRecordLine> {};

TEST_P(ToolRecordCommandLine, RefusesWhatCannotBeDone) {
    // The duration bounds a line that is accepted by mistake to one second, so the test fails
    // instead of running on.
    const ToolResult result = ToolProcess::run(join(GetParam().arguments, {"--duration", "1"}));
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // Holds for the lines with --record - too: not even a CSV header may be written before the
    // refusal, or a pipeline would take it for a recording.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.exitCode, 0);
}

// Some lines clash in their options alone; others clash with what is recorded. "a,b" is taken as
// two names, one more than the device's single channel, and "12" is refused because it is a
// number.
INSTANTIATE_TEST_SUITE_P(
    Lines, ToolRecordCommandLine,
    ::testing::Values(BadRecordLine{"StandardOutputWithoutFormat",
                                    {"--record", "-"},
                                    "--record - writes to standard output, and needs --format csv"},
                      BadRecordLine{"FormatOfAFile",
                                    {"--record", "x.csv", "--format", "raw"},
                                    "--format says what --record - writes"},
                      BadRecordLine{"UnknownFormat",
                                    {"--record", "-", "--format", "wav"},
                                    "The value 'wav' of --format is not one of csv, raw."},
                      BadRecordLine{"TimeColumnWithoutRecording",
                                    {"--time-column"},
                                    "--time-column and --channel-names shape a CSV recording"},
                      BadRecordLine{
                          "TimeColumnOfRaw",
                          {"--record", "-", "--format", "raw", "--time-column"},
                          "The recording 'standard output' is not CSV, so it holds no time column"},
                      BadRecordLine{"NamesForTooManyChannels",
                                    {"--record", "-", "--format", "csv", "--channel-names", "a,b"},
                                    "has 1 channel, but 2 names were given"},
                      BadRecordLine{"NameThatIsANumber",
                                    {"--record", "-", "--format", "csv", "--channel-names", "12"},
                                    "cannot name a channel '12'"}),
    [](const ::testing::TestParamInfo<BadRecordLine>& info) { return info.param.name; });

} // namespace
