// A bad file is bad input: a clear error that names the file and what is wrong with it, never a
// crash and never a recording read as shorter than it claims to be.
#include "RecordingTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using recordingtest::Failure;
using recordingtest::failureOf;
using recordingtest::readAll;
using recordingtest::readBytes;
using recordingtest::TempFolder;
using recordingtest::writeBytes;
using tovanrecording::RecordingFormat;
using tovanrecording::SampleFormat;

// A finished recording of count int16 samples of noise (which FLAC cannot shrink much).
void record(const std::string& path, std::size_t count) {
    // Channels stay at the struct's default, so a sample count equals a frame count as long as
    // that default is one channel. The container follows from the path's extension, which is why
    // the same helper serves the .wav and the .flac cases.
    RecordingFormat format;
    format.sampleFormat = SampleFormat::INT16;
    format.sampleRate = 1000.0;
    const auto writer = tovanrecording::createRecording(path, format);
    std::vector<std::int16_t> samples(count);
    // The fixed seed makes the same samples on each run, so a cut at a given byte lands in the
    // same place each time.
    std::uint32_t state = 12345;
    for (std::int16_t& sample : samples) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the overflow here is intended
        // and harmless.
        state = state * 1664525u + 1013904223u;
        // The upper half of the state is 0 to 65535; the cast maps values from 32768 up to the
        // negative int16 range, so the noise covers both signs.
        sample = static_cast<std::int16_t>(state >> 16);
    }
    writer->write(samples.data(), samples.size(), SampleFormat::INT16);
    // The file has to be complete before this returns, because callers go on to cut, patch or
    // rename it.
    writer->finish();
}

// The first `keep` bytes of a file (negative: all but the last -keep).
void cut(const std::string& path, long keep) {
    // The whole file is read into memory first, since the same path is then overwritten with the
    // shortened bytes.
    const std::string bytes = readBytes(path);
    // With keep = 1001 the first 1001 bytes stay; with keep = -200 a file of n bytes keeps n -
    // 200. A negative keep must not exceed the file's size, or the unsigned subtraction wraps and
    // substr returns the file uncut.
    const std::size_t size =
        keep >= 0 ? static_cast<std::size_t>(keep) : bytes.size() - static_cast<std::size_t>(-keep);
    writeBytes(path, bytes.substr(0, size));
}

// Ten int16 samples of one channel are 20 bytes, so the cases below pair this with data of 8, 0
// and 24 bytes to miss the count from both sides.
const char* const SIDECAR_OF_10 =
    R"({"sampleFormat": "int16", "sampleRate": 1000, "channels": 1, "samples": 10})";

// One row of the table: a way to make a file, and the error that opening or reading it must give.
// The strings are literals, so copying a row is cheap and its pointers stay valid for the whole
// run.
struct BadFile {
    const char* name;
    const char* file; // the file opened, in the test's folder
    // Makes the bad file in the folder.
    std::function<void(const TempFolder&)> make;
    // The part after "tovan:recording:", which the test puts in front. Null means the file must
    // open and read without an error, and then reason is not looked at.
    const char* identifier;
    const char* reason; // part of the message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadFile.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.name; }

// Builds the table when the suite is instantiated, before a test runs. No file is touched here:
// each lambda captures nothing and writes into the folder it is handed when its own test runs.
std::vector<BadFile> badFiles() {
    std::vector<BadFile> all = {
        {"MissingCsv", "none.csv", [](const TempFolder&) {}, "couldNotOpen", "does not exist"},
        {"MissingRaw", "none.raw", [](const TempFolder&) {}, "couldNotOpen", "does not exist"},
        {"Folder", "folder.csv",
         [](const TempFolder& f) { std::filesystem::create_directory(f.path("folder.csv")); },
         "couldNotOpen", "is a folder"},
        {"EmptyCsv", "empty.csv", [](const TempFolder& f) { writeBytes(f.path("empty.csv"), ""); },
         "corruptFile", "is empty"},
        {"CsvBadNumberNamesItsLine", "bad.csv",
         [](const TempFolder& f) { writeBytes(f.path("bad.csv"), "a\n1\n2\n1.5x\n4\n"); },
         "corruptFile", "'1.5x' on line 4"},
        {"CsvShortRow", "short.csv",
         [](const TempFolder& f) { writeBytes(f.path("short.csv"), "a,b\n1,2\n3\n"); },
         "corruptFile", "1 fields on line 3 where the first line has 2"},
        {"CsvNumberWithGarbage", "garbage.csv",
         [](const TempFolder& f) { writeBytes(f.path("garbage.csv"), std::string("1\n2\0\n", 5)); },
         "corruptFile", "line 2"},
        {"RawWithoutSidecar", "alone.raw",
         [](const TempFolder& f) { writeBytes(f.path("alone.raw"), "1234"); }, "couldNotOpen",
         "its sidecar"},
        {"RawNotWholeFrames", "odd.raw",
         [](const TempFolder& f) {
             // Five bytes are two int16 frames and one byte over. The sidecar gives no "samples",
             // so it is the odd byte that has to be noticed, not a wrong count.
             writeBytes(f.path("odd.raw"), "12345");
             writeBytes(f.path("odd.json"),
                        R"({"sampleFormat": "int16", "sampleRate": 1000, "channels": 1})");
         },
         "truncatedFile", "not a whole number of frames"},
        {"RawShorterThanSidecar", "cut.raw",
         [](const TempFolder& f) {
             // Eight bytes are 4 whole int16 samples, so the size passes as whole frames and the
             // mismatch with the sidecar's 10 is what remains to be reported.
             writeBytes(f.path("cut.raw"), std::string(8, 'x'));
             writeBytes(f.path("cut.json"), SIDECAR_OF_10);
         },
         "truncatedFile", "holds 4 samples where its sidecar says 10"},
        {"RawEmptyWithSidecar", "empty.raw",
         [](const TempFolder& f) {
             // Zero bytes are a whole number of frames too; the claimed count is what tells an
             // empty recording from one that lost its data.
             writeBytes(f.path("empty.raw"), "");
             writeBytes(f.path("empty.json"), SIDECAR_OF_10);
         },
         "truncatedFile", "holds 0 samples"},
        {"RawLongerThanSidecar", "long.raw",
         [](const TempFolder& f) {
             // 24 bytes are 12 samples, two more than claimed. Too much data is corruptFile,
             // whereas too little is truncatedFile.
             writeBytes(f.path("long.raw"), std::string(24, 'x'));
             writeBytes(f.path("long.json"), SIDECAR_OF_10);
         },
         "corruptFile", "more than the 10"},
        {"SidecarNotJson", "notjson.raw",
         [](const TempFolder& f) {
             // The data file exists but is empty in this and the later sidecar cases, so the
             // sidecar is the thing left to complain about.
             writeBytes(f.path("notjson.raw"), "");
             writeBytes(f.path("notjson.json"), "{\"sampleFormat\": ");
         },
         "badSidecar", "is not JSON"},
        {"SidecarWithoutFormat", "noformat.raw",
         [](const TempFolder& f) {
             writeBytes(f.path("noformat.raw"), "");
             writeBytes(f.path("noformat.json"), R"({"sampleRate": 1000, "channels": 1})");
         },
         "badSidecar", "lacks \"sampleFormat\""},
        {"SidecarUnknownFormat", "float128.raw",
         [](const TempFolder& f) {
             writeBytes(f.path("float128.raw"), "");
             writeBytes(f.path("float128.json"),
                        R"({"sampleFormat": "float128", "sampleRate": 1000, "channels": 1})");
         },
         "badSidecar", "\"sampleFormat\""},
        {"SidecarNoChannels", "nochannels.raw",
         [](const TempFolder& f) {
             writeBytes(f.path("nochannels.raw"), "");
             writeBytes(f.path("nochannels.json"),
                        R"({"sampleFormat": "int16", "sampleRate": 1000, "channels": 0})");
         },
         "badSidecar", "\"channels\""},
        // The sidecar's ranges are the file device's options': a rate that would pace a replay
        // by a clock that never or always runs, or a start time past which the samples' times
        // overflow, is refused.
        {"SidecarRateTooHigh", "fast.raw",
         [](const TempFolder& f) {
             writeBytes(f.path("fast.raw"), "");
             writeBytes(f.path("fast.json"),
                        R"({"sampleFormat": "int16", "sampleRate": 1e300, "channels": 1})");
         },
         "badSidecar", "gives a \"sampleRate\" that is not a number from 1 to 10000000"},
        {"SidecarRateTooLow", "slow.raw",
         [](const TempFolder& f) {
             // Above zero, so a check for a positive rate alone would let it through; the lower
             // bound of 1 is what refuses it.
             writeBytes(f.path("slow.raw"), "");
             writeBytes(f.path("slow.json"),
                        R"({"sampleFormat": "int16", "sampleRate": 1e-300, "channels": 1})");
         },
         "badSidecar", "\"sampleRate\" that is not a number from 1 to 10000000"},
        {"SidecarTooManyChannels", "wide.raw",
         [](const TempFolder& f) {
             writeBytes(f.path("wide.raw"), "");
             // One more than the limit of 1024, so an off-by-one in the upper bound would show.
             writeBytes(f.path("wide.json"),
                        R"({"sampleFormat": "int16", "sampleRate": 1000, "channels": 1025})");
         },
         "badSidecar", "\"channels\" that is not a whole number from 1 to 1024"},
        {"SidecarStartTooLate", "late.raw",
         [](const TempFolder& f) {
             writeBytes(f.path("late.raw"), "");
             // The largest int64, so it parses as an integer and has to be refused by range. The
             // bound in the message is 2^62 in size, half of what an int64 holds, which leaves
             // room to add the samples' times to the start.
             writeBytes(f.path("late.json"),
                        R"({"sampleFormat": "int16", "sampleRate": 1000, "channels": 1, )"
                        R"("startTimeNanoseconds": 9223372036854775807})");
         },
         "badSidecar", "\"startTimeNanoseconds\" that is not from -4611686018427387904 to"},
        {"SidecarStartTooEarly", "early.raw",
         [](const TempFolder& f) {
             writeBytes(f.path("early.raw"), "");
             // The mirror case: it still fits an int64, being one above its minimum, but lies far
             // below -2^62.
             writeBytes(f.path("early.json"),
                        R"({"sampleFormat": "int16", "sampleRate": 1000, "channels": 1, )"
                        R"("startTimeNanoseconds": -9223372036854775807})");
         },
         "badSidecar", "\"startTimeNanoseconds\""},
        // Read no further than its bound: a valid object behind 100 KiB of blanks.
        {"SidecarTooLarge", "large.raw",
         [](const TempFolder& f) {
             writeBytes(f.path("large.raw"), "");
             // The 2097152 blanks alone pass the limit of 1048576 bytes. Blanks before an object
             // are valid JSON, so the size is the one thing wrong here.
             writeBytes(f.path("large.json"),
                        std::string(2 * 1024 * 1024, ' ') +
                            R"({"sampleFormat": "int16", "sampleRate": 1000, "channels": 1})");
         },
         "badSidecar", "larger than 1048576 bytes"},
        {"SidecarArray", "array.raw",
         [](const TempFolder& f) {
             writeBytes(f.path("array.raw"), "");
             // Valid JSON of the wrong kind, so the parser succeeds and the check for an object
             // must catch it.
             writeBytes(f.path("array.json"), "[1, 2]");
         },
         "badSidecar", "not a JSON object"},
        {"UnsupportedExtension", "song.mp3",
         [](const TempFolder& f) { writeBytes(f.path("song.mp3"), "ID3"); }, "unsupportedFormat",
         "the extension .mp3"},
        {"NoExtension", "recording",
         [](const TempFolder& f) { writeBytes(f.path("recording"), "1"); }, "unsupportedFormat",
         "no extension"},
    };
#if TOVAN_RECORDING_HAS_SNDFILE
    // These rows need libsndfile, so they are compiled in just when the build has it; otherwise
    // the table holds the CSV, raw and extension cases alone.
    const std::vector<BadFile> soundFiles = {
        {"MissingWav", "none.wav", [](const TempFolder&) {}, "couldNotOpen", "does not exist"},
        {"EmptyWav", "empty.wav", [](const TempFolder& f) { writeBytes(f.path("empty.wav"), ""); },
         "corruptFile", "is not a sound file"},
        {"EmptyFlac", "empty.flac",
         [](const TempFolder& f) { writeBytes(f.path("empty.flac"), ""); }, "corruptFile",
         "is not a sound file"},
        {"TruncatedWav", "cut.wav",
         [](const TempFolder& f) {
             record(f.path("cut.wav"), 1000);
             // The 1000 samples take 2000 bytes of data. After a header of even length, 1001 bytes
             // leave an odd number of data bytes, which splits an int16 sample.
             cut(f.path("cut.wav"), 1001); // inside the data, and inside a frame
         },
         "truncatedFile", "less data than its header says"},
        {"TruncatedWavWholeFrames", "cut2.wav",
         [](const TempFolder& f) {
             record(f.path("cut2.wav"), 1000);
             // Drops 200 bytes, exactly 100 int16 samples, so no split frame gives the loss away
             // and the header's size must be compared with the data.
             cut(f.path("cut2.wav"), -200);
         },
         "truncatedFile", "less data than its header says"},
        {"TruncatedFlac", "cut.flac",
         [](const TempFolder& f) {
             record(f.path("cut.flac"), 20000);
             // The noise keeps 20000 samples large enough that losing 2000 bytes leaves the header
             // and many frames intact; the error then has to come from the missing end.
             cut(f.path("cut.flac"), -2000);
         },
         "truncatedFile", "ends inside its data"},
        {"CorruptWavHeader", "header.wav",
         [](const TempFolder& f) {
             record(f.path("header.wav"), 100);
             std::string bytes = readBytes(f.path("header.wav"));
             // In a RIFF file bytes 8 to 11 hold the form type. Replacing four bytes with four
             // keeps the length and all later offsets, so nothing else is damaged.
             bytes.replace(8, 4, "JUNK"); // "WAVE" no more
             writeBytes(f.path("header.wav"), bytes);
         },
         "corruptFile", "is not a sound file"},
        {"TextAsWav", "text.wav",
         [](const TempFolder& f) { writeBytes(f.path("text.wav"), "1\n2\n3\n"); }, "corruptFile",
         "is not a sound file"},
        {"WavNamedFlac", "wav.flac",
         [](const TempFolder& f) {
             // Written under a .wav name first so that the writer makes a WAV; recording straight
             // to wav.flac would give a real FLAC file.
             record(f.path("wav.wav"), 100);
             std::filesystem::rename(f.path("wav.wav"), f.path("wav.flac"));
         },
         nullptr, nullptr}, // libsndfile reads a file by its content: a WAV is a WAV
    };
    all.insert(all.end(), soundFiles.begin(), soundFiles.end());
#endif
    return all;
}

class BadFileTest : public ::testing::TestWithParam<BadFile> {};

// The error comes at open or while reading, is the one named, names the file, and ends with a
// full stop.
TEST_P(BadFileTest, IsAClearError) {
    const BadFile bad = GetParam();
    TempFolder folder;
    bad.make(folder);
    const std::string path = folder.path(bad.file);
    // Opening and reading share one lambda because some faults show at open and others only once
    // the data is read; the test accepts either moment. The reader is also gone before the folder
    // is.
    const Failure failure = failureOf([&] {
        const auto reader = tovanrecording::openRecording(path);
        readAll(*reader, 64);
    });
    if (bad.identifier == nullptr) {
        // An empty identifier stands for no failure; the message is printed if there was one after
        // all.
        EXPECT_EQ(failure.identifier, "") << failure.message;
        return;
    }
    EXPECT_EQ(failure.identifier, std::string("tovan:recording:") + bad.identifier)
        << failure.message;
    EXPECT_NE(failure.message.find("'" + path + "'"), std::string::npos) << failure.message;
    EXPECT_NE(failure.message.find(bad.reason), std::string::npos) << failure.message;
    // An assertion that stops the test, since back() on an empty string is undefined behaviour.
    ASSERT_FALSE(failure.message.empty());
    EXPECT_EQ(failure.message.back(), '.');
}

// GoogleTest puts this into the test's name, so the names in the table must be unique and made of
// letters, digits or underscores.
std::string badFileName(const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest, ::testing::ValuesIn(badFiles()), badFileName);

// What cannot be written exactly, or at all, is refused when the recording is created.
TEST(BadRecordingTest, WhatCannotBeWrittenIsRefusedAtCreation) {
    TempFolder folder;
    RecordingFormat good;
    good.sampleRate = 1000.0;
    // Each variant copies the good format and changes one field, so a refusal can be traced to
    // that field.
    RecordingFormat noChannels = good;
    noChannels.channels = 0;
    RecordingFormat noRate = good;
    noRate.sampleRate = 0.0;
    struct Case {
        std::string file;
        RecordingFormat format;
        const char* identifier;
    };
    // The folder "none" is never made, so a good format still fails there because the file cannot
    // be created.
    std::vector<Case> cases = {
        {"song.mp3", good, "tovan:recording:unsupportedFormat"},
        {"none/inside.csv", good, "tovan:recording:couldNotCreate"},
        {"none/inside.raw", good, "tovan:recording:couldNotCreate"},
        {"zero.csv", noChannels, "tovan:recording:badFormat"},
        {"zero.raw", noRate, "tovan:recording:badFormat"},
    };
#if TOVAN_RECORDING_HAS_SNDFILE
    // A WAV header stores the rate as a whole number, so 44100.5 could not be read back as given.
    RecordingFormat fraction = good;
    fraction.sampleRate = 44100.5;
    // FLAC stores integer samples, so 64-bit floats have no exact form in it.
    RecordingFormat float64 = good;
    float64.sampleFormat = SampleFormat::FLOAT64;
    cases.push_back({"fraction.wav", fraction, "tovan:recording:badFormat"});
    cases.push_back({"float.flac", float64, "tovan:recording:unsupportedFormat"});
    cases.push_back({"none/inside.wav", good, "tovan:recording:couldNotCreate"});
#endif
    for (const Case& each : cases) {
        SCOPED_TRACE(each.file);
        const std::string path = folder.path(each.file);
        // Nothing is written or finished in the lambda, so the error has to come from the creation
        // itself.
        const Failure failure =
            failureOf([&] { tovanrecording::createRecording(path, each.format); });
        EXPECT_EQ(failure.identifier, each.identifier) << failure.message;
        EXPECT_NE(failure.message.find("'" + path + "'"), std::string::npos) << failure.message;
    }
#if TOVAN_RECORDING_HAS_SNDFILE
    // The rate as it was given, not in six fixed decimals ("44100.500000").
    const Failure failure =
        failureOf([&] { tovanrecording::createRecording(folder.path("fraction.wav"), fraction); });
    // The full stop right after 44100.5 is part of the match; "44100.500000" would fail it.
    EXPECT_NE(failure.message.find("not 44100.5."), std::string::npos) << failure.message;
#endif
}

// A read needs room for a whole frame.
TEST(BadRecordingTest, AReadSmallerThanAFrameIsRefused) {
    TempFolder folder;
    const std::string path = folder.path("wide.csv");
    // Three columns make a frame of three values, and the line of names is not counted as data.
    writeBytes(path, "a,b,c\n1,2,3\n");
    const auto reader = tovanrecording::openRecording(path);
    double two[2] = {};
    // The size counts values, not frames: 2 is less than the 3 a frame needs.
    EXPECT_EQ(failureOf([&] { reader->read(two, 2); }).identifier,
              "tovan:recording:bufferTooSmall");
    double three[3] = {};
    // The refused read must not have consumed anything: the same reader still delivers the file's
    // one frame, as 3 values.
    EXPECT_EQ(reader->read(three, 3), 3u);
}

} // namespace
