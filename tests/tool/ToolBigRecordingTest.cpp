// tovan-stream recording past 4 GiB, apart from the other tool tests for the time that writing
// that much takes (its bound is the longer one of its own executable).
#include "JsonFigures.hpp"
#include "RecordingTestSupport.hpp"
#include "ToolProcess.hpp"

#include <gtest/gtest.h>
#if TOVAN_RECORDING_HAS_SNDFILE
#include <sndfile.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using recordingtest::TempFolder;
using recordingtest::writeBytes;
using tooltest::JsonFigures;
using tooltest::ToolProcess;
using tooltest::ToolResult;
using tovanrecording::SampleFormat;

#if TOVAN_RECORDING_HAS_SNDFILE
// A WAV recording past 4 GiB: 537133056 float64 samples replayed from a sparse raw file as fast
// as the tool takes them. A plain WAV's 32-bit sizes would wrap to 262144 samples; the file is
// RF64, and libsndfile reads every frame of it, the last ones where they belong.
TEST(ToolRecordsPastFourGibibytes, AsRf64) {
    constexpr unsigned long long SAMPLES = 537133056; // 8 bytes each: 4 GiB and 2 MiB
    constexpr unsigned long long BYTES = SAMPLES * 8;
    TempFolder folder;
    std::error_code error;
    const std::filesystem::space_info space =
        std::filesystem::space(std::filesystem::path(folder.path("x")).parent_path(), error);
    if (error || space.available < 2 * BYTES + (1ull << 30)) {
        GTEST_SKIP() << "skipped: the temporary folder has less than 9 GiB free";
    }
    const std::string replayed = folder.path("sparse.raw");
    {
        // Zeros but for the last 1000 samples, 1 to 1000, past the 4 GiB.
        std::ofstream sparse(replayed, std::ios::binary);
        sparse.seekp(static_cast<std::streamoff>(BYTES - 8000));
        for (int value = 1; value <= 1000; ++value) {
            const double sample = value;
            sparse.write(reinterpret_cast<const char*>(&sample), sizeof sample);
        }
        ASSERT_TRUE(sparse.good());
    }
    writeBytes(folder.path("sparse.json"),
               R"({"sampleFormat": "float64", "sampleRate": 48000, "channels": 1})");
    const std::string path = folder.path("big.wav");
    const ToolResult result = ToolProcess::run(
        {"--json", "-q", "--device", "file", "--option", "Path=" + replayed, "--option",
         "Pace=fast", "--option", "BufferSize=65536", "--record", path, "--duration", "600"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const JsonFigures figures(result.out);
    EXPECT_EQ(figures.whole("recording.samples"), SAMPLES);

    SF_INFO info{};
    SNDFILE* const file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(static_cast<unsigned long long>(info.frames), SAMPLES);
    std::vector<double> last(1000);
    EXPECT_EQ(sf_seek(file, static_cast<sf_count_t>(SAMPLES - 1000), SEEK_SET),
              static_cast<sf_count_t>(SAMPLES - 1000));
    EXPECT_EQ(sf_readf_double(file, last.data(), 1000), 1000);
    sf_close(file);
    for (std::size_t index = 0; index < last.size(); ++index) {
        ASSERT_EQ(last[index], static_cast<double>(index + 1)) << "sample " << index;
    }
    const std::unique_ptr<tovanrecording::RecordingReader> reader =
        tovanrecording::openRecording(path);
    EXPECT_EQ(reader->format().sampleFormat, SampleFormat::FLOAT64);
}
#endif

} // namespace
