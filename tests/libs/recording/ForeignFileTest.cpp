// Files made by programs we did not write (sox, flac), cut or changed the way real files are:
// a WAV that ends before its header says is an error however its header is laid out, and a
// FLAC stream that does not say its length reads to its end.
#include "ForeignTools.hpp"
#include "RecordingTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using recordingtest::Failure;
using recordingtest::failureOf;
using recordingtest::ForeignTool;
using recordingtest::readAll;
using recordingtest::readBytes;
using recordingtest::TempFolder;
using recordingtest::writeBytes;

const std::string SOX = SOX_PATH;
const std::string FLAC = FLAC_PATH;
const std::string PYTHON = PYTHON_PATH;

// sox's WAV of one second of a 100 Hz sine: 1000 int16 samples after a 44-byte header whose
// data chunk's size is at bytes 40 to 43.
std::string soxWav(const TempFolder& folder) {
    const std::string path = folder.path("sox.wav");
    EXPECT_EQ(ForeignTool::run({SOX, "-n", "-r", "1000", "-b", "16", "-c", "1", path, "synth", "1",
                                "sine", "100"}),
              0);
    const std::string bytes = readBytes(path);
    EXPECT_EQ(bytes.size(), 2044u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    return bytes;
}

std::string littleEndian32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xffu);
    }
    return bytes;
}

std::string chunk(const std::string& id, const std::string& body) {
    return id + littleEndian32(static_cast<std::uint32_t>(body.size())) + body +
           (body.size() % 2 == 1 ? std::string(1, '\0') : "");
}

// The WAV with chunks put between its fmt and data chunks, and its RIFF size made right.
std::string withChunksBeforeData(std::string wav, const std::string& chunks) {
    wav.insert(36, chunks);
    wav.replace(4, 4, littleEndian32(static_cast<std::uint32_t>(wav.size() - 8)));
    return wav;
}

// A LIST INFO chunk of `tags` comments, as tagging programs write them.
std::string listOfTags(int tags) {
    std::string info = "INFO";
    for (int tag = 0; tag < tags; ++tag) {
        info += chunk("ICMT", "comment number " + std::to_string(tag) + '\0');
    }
    return chunk("LIST", info);
}

std::string manyChunks(int count) {
    std::string chunks;
    for (int index = 0; index < count; ++index) {
        chunks += chunk("junk", std::string(static_cast<std::size_t>(index % 7), 'x'));
    }
    return chunks;
}

struct ChangedWav {
    const char* name;
    std::function<std::string(const std::string&)> change; // from sox's bytes
    const char* identifier;                                // null: reads without an error
    const char* reason;
    std::size_t samples; // read without an error
};

void PrintTo(const ChangedWav& wav, std::ostream* out) { *out << wav.name; }

class ChangedSoxWav : public ::testing::TestWithParam<ChangedWav> {};

// Each is an error that names the file, at open or while reading, never a shorter recording.
TEST_P(ChangedSoxWav, ReadsWholeOrIsAnError) {
    SKIP_WITHOUT_PROGRAM(SOX);
#if !TOVAN_RECORDING_HAS_SNDFILE
    GTEST_SKIP() << "this build has no libsndfile";
#endif
    const ChangedWav& wav = GetParam();
    TempFolder folder;
    const std::string path = folder.path("changed.wav");
    writeBytes(path, wav.change(soxWav(folder)));
    std::size_t samples = 0;
    const Failure failure = failureOf([&] {
        const auto reader = tovanrecording::openRecording(path);
        samples = readAll(*reader, 64).size();
    });
    if (wav.identifier == nullptr) {
        EXPECT_EQ(failure.identifier, "") << failure.message;
        EXPECT_EQ(samples, wav.samples);
        return;
    }
    EXPECT_EQ(failure.identifier, std::string("tovan:recording:") + wav.identifier)
        << failure.message << " (read " << samples << " samples)";
    EXPECT_NE(failure.message.find("'" + path + "'"), std::string::npos) << failure.message;
    EXPECT_NE(failure.message.find(wav.reason), std::string::npos) << failure.message;
}

std::string cutTo(const std::string& bytes, std::size_t size) { return bytes.substr(0, size); }

INSTANTIATE_TEST_SUITE_P(
    Files, ChangedSoxWav,
    ::testing::Values(
        ChangedWav{"AsSoxWroteIt", [](const std::string& b) { return b; }, nullptr, nullptr, 1000},
        ChangedWav{"ListOf150TagsReadsWhole",
                   [](const std::string& b) { return withChunksBeforeData(b, listOfTags(150)); },
                   nullptr, nullptr, 1000},
        // libsndfile's log of the header overflows before it says that the data is short.
        ChangedWav{"ListOf150TagsThenCut",
                   [](const std::string& b) {
                       const std::string wav = withChunksBeforeData(b, listOfTags(150));
                       return cutTo(wav, wav.size() - 500);
                   },
                   "truncatedFile", "holds less data than its header says", 0},
        ChangedWav{"SeventyChunksThenCut",
                   [](const std::string& b) {
                       const std::string wav = withChunksBeforeData(b, manyChunks(70));
                       return cutTo(wav, wav.size() - 2);
                   },
                   "truncatedFile", "holds less data than its header says", 0},
        ChangedWav{"CutInsideTheDataSize41", [](const std::string& b) { return cutTo(b, 41); },
                   "truncatedFile", "inside the header of the chunk at byte 36", 0},
        ChangedWav{"CutInsideTheDataSize42", [](const std::string& b) { return cutTo(b, 42); },
                   "truncatedFile", "inside the header of the chunk at byte 36", 0},
        ChangedWav{"CutInsideTheDataSize43", [](const std::string& b) { return cutTo(b, 43); },
                   "truncatedFile", "inside the header of the chunk at byte 36", 0},
        ChangedWav{"CutBeforeTheDataChunk", [](const std::string& b) { return cutTo(b, 36); },
                   "truncatedFile", "before its data chunk", 0},
        ChangedWav{
            "CutInsideAChunkBeforeTheData",
            [](const std::string& b) { return cutTo(withChunksBeforeData(b, listOfTags(3)), 60); },
            "truncatedFile", "inside its 'LIST' chunk", 0},
        ChangedWav{"DataSizeZeroWithDataAfterIt",
                   [](const std::string& b) {
                       std::string wav = b;
                       wav.replace(40, 4, littleEndian32(0));
                       return wav;
                   },
                   "corruptFile", "says it is empty, yet 2000 bytes", 0},
        // libsndfile (1.2) never comes back from a LIST part that says nearly 4 GiB: refused
        // before it sees the file.
        ChangedWav{"ListWithAPartOfNearly4GiB",
                   [](const std::string& b) {
                       return withChunksBeforeData(
                           b, chunk("LIST", "INFOabcd" + littleEndian32(0xfffffff7u) +
                                                std::string(16, 'x')));
                   },
                   "corruptFile", "has a LIST chunk whose part at byte 48 runs past", 0},
        // An empty data chunk that chunks of their own follow is a valid, empty recording.
        ChangedWav{"DataSizeZeroThenAChunk",
                   [](const std::string& b) {
                       std::string wav = cutTo(b, 44) + chunk("note", "after the data");
                       wav.replace(40, 4, littleEndian32(0));
                       wav.replace(4, 4,
                                   littleEndian32(static_cast<std::uint32_t>(wav.size() - 8)));
                       return wav;
                   },
                   nullptr, nullptr, 0}),
    [](const ::testing::TestParamInfo<ChangedWav>& info) { return info.param.name; });

// Our WAV files below 4 GiB are plain WAV (libsndfile writes them as RF64 that it may turn into
// RIFF): Python's wave, which takes no extensible 'fmt ' chunk before 3.12, reads every frame of
// an int16 recording, and sox counts them.
TEST(ForeignReaderTest, ReadOurWavFiles) {
    SKIP_WITHOUT_PROGRAM(SOX);
    SKIP_WITHOUT_PROGRAM(PYTHON);
#if !TOVAN_RECORDING_HAS_SNDFILE
    GTEST_SKIP() << "this build has no libsndfile";
#endif
    TempFolder folder;
    const std::string path = folder.path("ours.wav");
    tovanrecording::RecordingFormat format;
    format.sampleFormat = tovanrecording::SampleFormat::INT16;
    format.sampleRate = 8000.0;
    format.channels = 2;
    std::vector<std::int16_t> samples(3000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i) * 7 - 10000);
    }
    {
        const auto writer = tovanrecording::createRecording(path, format);
        writer->write(samples.data(), samples.size(), tovanrecording::SampleFormat::INT16);
        writer->finish();
    }
    const std::string frames = folder.path("frames.bin");
    ASSERT_EQ(ForeignTool::run({PYTHON, "-c",
                                "import sys, wave\n"
                                "w = wave.open(sys.argv[1])\n"
                                "assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == "
                                "(2, 2, 8000)\n"
                                "sys.stdout.buffer.write(w.readframes(w.getnframes()))\n",
                                path},
                               "", frames),
              0);
    EXPECT_EQ(readBytes(frames),
              std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
    const std::string count = folder.path("count.txt");
    ASSERT_EQ(ForeignTool::run({SOX, "--i", "-s", path}, "", count), 0);
    EXPECT_EQ(readBytes(count), "1500\n");
}

// A float WAV's 'fmt ' chunk has the two bytes of its extension's size (0) that its format tag
// asks for, as sox writes it: without them sox warns "wave header missing extended part of fmt
// chunk" on every float recording. PCM takes none. sox reads back every sample as it was.
struct WavFmtCase {
    const char* name;
    tovanrecording::SampleFormat format;
    const char* soxEncoding; // sox's raw type of the same samples
    std::uint32_t fmtSize;
};

class OurWavFmtChunk : public ::testing::TestWithParam<WavFmtCase> {};

TEST_P(OurWavFmtChunk, IsWhatItsFormatTagAsks) {
    SKIP_WITHOUT_PROGRAM(SOX);
#if !TOVAN_RECORDING_HAS_SNDFILE
    GTEST_SKIP() << "this build has no libsndfile";
#endif
    const WavFmtCase& wav = GetParam();
    TempFolder folder;
    const std::string path = folder.path("ours.wav");
    tovanrecording::RecordingFormat format;
    format.sampleFormat = wav.format;
    format.sampleRate = 8000.0;
    format.channels = 1;
    std::vector<double> values(500);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Within ±1.0 for sox, which reads floats as fractions of full scale.
        const bool isFloat = wav.format == tovanrecording::SampleFormat::FLOAT32 ||
                             wav.format == tovanrecording::SampleFormat::FLOAT64;
        values[i] = (static_cast<double>(i) - 250.0) * (isFloat ? 1.0 / 256.0 : 100.0);
    }
    std::string samples(values.size() * tovanrecording::sampleSize(wav.format), '\0');
    tovanrecording::convertSamples(values.data(), tovanrecording::SampleFormat::FLOAT64,
                                   &samples[0], wav.format, values.size());
    {
        const auto writer = tovanrecording::createRecording(path, format);
        writer->write(samples.data(), values.size(), wav.format);
        writer->finish();
    }
    const std::string bytes = readBytes(path);
    const std::size_t at = bytes.find("fmt ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(bytes.size(), at + 8 + 18);
    const auto byte = [&bytes](std::size_t index) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index]));
    };
    const std::uint32_t size =
        byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 | byte(at + 7) << 24;
    EXPECT_EQ(size, wav.fmtSize);
    if (wav.fmtSize == 18) {
        EXPECT_EQ(byte(at + 8 + 16) | byte(at + 8 + 17) << 8, 0u) << "the extension's size";
    }
    const std::string raw = folder.path("back.raw");
    ASSERT_EQ(ForeignTool::run({SOX, path, "-t", wav.soxEncoding, raw}, "", ""), 0);
    EXPECT_TRUE(readBytes(raw) == samples) << "sox reads other samples back";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OurWavFmtChunk,
    ::testing::Values(WavFmtCase{"float32", tovanrecording::SampleFormat::FLOAT32, "f32", 18},
                      WavFmtCase{"float64", tovanrecording::SampleFormat::FLOAT64, "f64", 18},
                      WavFmtCase{"int16", tovanrecording::SampleFormat::INT16, "s16", 16},
                      WavFmtCase{"int32", tovanrecording::SampleFormat::INT32, "s32", 16}),
    [](const ::testing::TestParamInfo<WavFmtCase>& info) { return info.param.name; });

// flac writing to a pipe cannot go back to its STREAMINFO: the total stays 0, "unknown", and
// `flac -t` finds the file valid. Every sample reads, to the end of the stream.
TEST(ForeignFlacTest, OfUnknownLengthReadsToItsEnd) {
    SKIP_WITHOUT_PROGRAM(SOX);
    SKIP_WITHOUT_PROGRAM(FLAC);
#if !TOVAN_RECORDING_HAS_SNDFILE
    GTEST_SKIP() << "this build has no libsndfile";
#endif
    TempFolder folder;
    const std::string raw = folder.path("sine.raw");
    const std::string flac = folder.path("unknown.flac");
    ASSERT_EQ(ForeignTool::run({SOX, "-n", "-r", "1000", "-b", "16", "-c", "1", "-e",
                                "signed-integer", "-t", "raw", raw, "synth", "9", "sine", "100"}),
              0);
    ASSERT_EQ(ForeignTool::run({FLAC, "--silent", "--force-raw-format", "--endian=little",
                                "--sign=signed", "--channels=1", "--bps=16", "--sample-rate=1000",
                                "-c", "-"},
                               raw, flac),
              0);
    ASSERT_EQ(ForeignTool::run({FLAC, "--silent", "-t", flac}), 0);
    ASSERT_EQ(readBytes(flac).substr(0, 4), "fLaC");

    const std::string pcm = readBytes(raw);
    std::vector<double> expected(pcm.size() / 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto low = static_cast<unsigned char>(pcm[2 * i]);
        const auto high = static_cast<unsigned char>(pcm[2 * i + 1]);
        expected[i] = static_cast<double>(static_cast<std::int16_t>(low | high << 8));
    }
    ASSERT_EQ(expected.size(), 9000u);
    const auto reader = tovanrecording::openRecording(flac);
    EXPECT_EQ(reader->format().sampleFormat, tovanrecording::SampleFormat::INT16);
    EXPECT_EQ(readAll(*reader, 700), expected);
}

} // namespace
