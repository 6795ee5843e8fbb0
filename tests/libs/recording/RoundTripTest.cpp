// Each format gives back exactly the samples written to it, in order, with its format.
#include "RecordingTestSupport.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/SampleConversion.hpp>
#include <tovanrecording/formats/CsvReader.hpp>
#include <tovanrecording/formats/RawSidecar.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

using recordingtest::failureOf;
using recordingtest::readAll;
using recordingtest::TempFolder;
using tovanrecording::RecordingFormat;
using tovanrecording::SampleFormat;

// Values at the edges of each format, every one of them exactly a double.
std::vector<double> edgeValues(SampleFormat format) {
    switch (format) {
    case SampleFormat::FLOAT64:
        return {0.0,
                -0.0,
                1.0 / 3.0,
                -2.5e-308,
                4.9e-324,
                std::numeric_limits<double>::max(),
                -std::numeric_limits<double>::max(),
                3.141592653589793,
                1e22,
                0.1,
                std::numeric_limits<double>::infinity(),
                -1.0};
    case SampleFormat::FLOAT32:
        return {0.0,
                -0.0,
                static_cast<double>(1.0f / 3.0f),
                static_cast<double>(1.4e-45f),
                static_cast<double>(std::numeric_limits<float>::max()),
                static_cast<double>(-std::numeric_limits<float>::max()),
                static_cast<double>(0.1f),
                -1.0,
                1.0,
                0.5};
    case SampleFormat::INT32:
        return {0.0, 1.0, -1.0, 2147483647.0, -2147483648.0, 123456789.0, -987654321.0, 256.0};
    case SampleFormat::INT16:
        return {0.0, 1.0, -1.0, 32767.0, -32768.0, 12345.0, -23456.0, 256.0};
    }
    return {};
}

// count samples that cycle through the edge values, with a counter mixed in so that order shows.
std::vector<double> samplesOf(SampleFormat format, std::size_t count) {
    const std::vector<double> edges = edgeValues(format);
    std::vector<double> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = i % 3 == 0 ? static_cast<double>(i % 30000) : edges[i % edges.size()];
    }
    return samples;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct RoundTrip {
    const char* extension;
    SampleFormat format;
    unsigned int channels;
};

void PrintTo(const RoundTrip& trip, std::ostream* out) {
    *out << trip.extension << " " << tovanrecording::sampleFormatName(trip.format) << " x"
         << trip.channels;
}

std::vector<RoundTrip> roundTrips() {
    std::vector<RoundTrip> trips;
    const SampleFormat all[] = {SampleFormat::FLOAT64, SampleFormat::FLOAT32, SampleFormat::INT32,
                                SampleFormat::INT16};
    std::vector<const char*> everyFormat = {".csv", ".raw"};
#if TOVAN_RECORDING_HAS_SNDFILE
    everyFormat.push_back(".wav");
    trips.push_back(RoundTrip{".flac", SampleFormat::INT16, 1});
    trips.push_back(RoundTrip{".flac", SampleFormat::INT16, 3});
#endif
    for (const char* extension : everyFormat) {
        for (const SampleFormat format : all) {
            trips.push_back(RoundTrip{extension, format, 1});
            trips.push_back(RoundTrip{extension, format, 3});
        }
    }
    return trips;
}

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// Written in pieces that end inside frames, read in pieces of another size: the samples, their
// order, the count, the sample format and the rate come back exactly.
TEST_P(RoundTripTest, GivesBackExactlyTheSamplesWritten) {
    const RoundTrip trip = GetParam();
    TempFolder folder;
    const std::string path = folder.path(std::string("recording") + trip.extension);
    const std::vector<double> written = samplesOf(trip.format, 3 * 1001);
    std::vector<unsigned char> stored(written.size() * tovanrecording::sampleSize(trip.format));
    tovanrecording::convertSamples(written.data(), SampleFormat::FLOAT64, stored.data(),
                                   trip.format, written.size());

    RecordingFormat format;
    format.sampleFormat = trip.format;
    format.sampleRate = 48000.0;
    format.channels = trip.channels;
    format.startNanoseconds = 1769860800123456789LL;
    {
        const auto writer = tovanrecording::createRecording(path, format);
        std::size_t at = 0;
        for (std::size_t piece = 1; at < written.size(); piece = piece * 2 + 1) {
            const std::size_t count = std::min(piece, written.size() - at);
            writer->write(stored.data() + at * tovanrecording::sampleSize(trip.format), count,
                          trip.format);
            at += count;
        }
        writer->finish();
        EXPECT_EQ(writer->samplesWritten(), written.size());
    }

    const auto reader = tovanrecording::openRecording(path);
    const bool text = std::string(trip.extension) == ".csv";
    EXPECT_EQ(reader->format().sampleFormat, text ? SampleFormat::FLOAT64 : trip.format);
    EXPECT_EQ(reader->format().channels, trip.channels);
    EXPECT_EQ(reader->format().sampleRate, text ? 0.0 : 48000.0);
    if (std::string(trip.extension) == ".raw") {
        EXPECT_EQ(reader->format().startNanoseconds, format.startNanoseconds);
    }
    const std::vector<double> read = readAll(*reader, 7 * trip.channels);
    EXPECT_EQ(read.size(), written.size());
    EXPECT_TRUE(sameBits(read, written));
}

std::string roundTripName(const ::testing::TestParamInfo<RoundTrip>& info) {
    return std::string(info.param.extension + 1) + "_" +
           tovanrecording::sampleFormatName(info.param.format) + "_" +
           std::to_string(info.param.channels) + "ch";
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest, ::testing::ValuesIn(roundTrips()), roundTripName);

// An empty recording is a recording: it reads as no samples, with its format. FLAC alone cannot
// be empty, and says so rather than leave a file that does not read.
TEST(RecordingTest, EmptyRecordingsReadAsNoSamples) {
    for (const std::string& extension : tovanrecording::recordingExtensions()) {
        SCOPED_TRACE(extension);
        if (extension == ".flac") {
            TempFolder folder;
            RecordingFormat format;
            format.sampleFormat = SampleFormat::INT16;
            format.sampleRate = 8000.0;
            EXPECT_EQ(
                failureOf([&] {
                    tovanrecording::createRecording(folder.path("empty.flac"), format)->finish();
                }).identifier,
                "tovan:recording:emptyRecording");
            continue;
        }
        TempFolder folder;
        const std::string path = folder.path("empty" + extension);
        RecordingFormat format;
        format.sampleFormat = SampleFormat::INT16;
        format.sampleRate = 8000.0;
        format.channels = 2;
        tovanrecording::createRecording(path, format)->finish();
        const auto reader = tovanrecording::openRecording(path);
        EXPECT_EQ(reader->format().channels, 2u);
        EXPECT_TRUE(readAll(*reader, 64).empty());
    }
}

// Samples of another format are converted on the way in: rounded and saturated into integers.
TEST(RecordingTest, ConvertsSamplesOfAnotherFormat) {
    const double from[] = {1.6, -1.5, 40000.0, -40000.0, std::nan(""), 0.49};
    std::int16_t to[6] = {};
    tovanrecording::convertSamples(from, SampleFormat::FLOAT64, to, SampleFormat::INT16, 6);
    const std::int16_t expected[] = {2, -2, 32767, -32768, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(to[i], expected[i]) << i;
    }
    const std::int32_t wide[] = {2147483647, -2147483647 - 1};
    std::int16_t narrow[2] = {};
    tovanrecording::convertSamples(wide, SampleFormat::INT32, narrow, SampleFormat::INT16, 2);
    EXPECT_EQ(narrow[0], 32767);
    EXPECT_EQ(narrow[1], -32768);
}

// Samples of an unfinished frame are not written, and finishing says so.
TEST(RecordingTest, AnUnfinishedFrameIsLeftOutAndReported) {
    TempFolder folder;
    const std::string path = folder.path("frames.raw");
    RecordingFormat format;
    format.sampleRate = 10.0;
    format.channels = 2;
    const auto writer = tovanrecording::createRecording(path, format);
    const double samples[] = {1, 2, 3, 4, 5};
    writer->write(samples, 5, SampleFormat::FLOAT64);
    EXPECT_EQ(writer->samplesWritten(), 4u);
    const recordingtest::Failure failure = failureOf([&] { writer->finish(); });
    EXPECT_EQ(failure.identifier, "tovan:recording:partialFrame");
    EXPECT_NE(failure.message.find(path), std::string::npos) << failure.message;
    EXPECT_EQ(readAll(*tovanrecording::openRecording(path), 2), (std::vector<double>{1, 2, 3, 4}));
}

// The sidecar says what the raw file holds, for a person as well.
TEST(RecordingTest, RawSidecarDescribesTheRecording) {
    TempFolder folder;
    const std::string path = folder.path("described.raw");
    RecordingFormat format;
    format.sampleFormat = SampleFormat::INT32;
    format.sampleRate = 44100.0;
    format.channels = 2;
    format.startNanoseconds = 951782400000000001LL; // a leap day
    const auto writer = tovanrecording::createRecording(path, format);
    const std::int32_t samples[] = {1, -1, 2, -2};
    writer->write(samples, 4, SampleFormat::INT32);
    writer->finish();
    const std::string sidecar = recordingtest::readBytes(folder.path("described.json"));
    const tovanrecording::RawSidecar parsed = tovanrecording::RawSidecar::parse(sidecar, path);
    EXPECT_EQ(parsed.format.sampleFormat, SampleFormat::INT32);
    EXPECT_EQ(parsed.format.sampleRate, 44100.0);
    EXPECT_EQ(parsed.format.channels, 2u);
    EXPECT_EQ(parsed.samples, 4u);
    EXPECT_FALSE(parsed.bigEndian);
    EXPECT_NE(sidecar.find("\"startTime\": \"2000-02-29T00:00:00.000000001Z\""), std::string::npos)
        << sidecar;
    EXPECT_NE(sidecar.find("\"endianness\": \"little\""), std::string::npos) << sidecar;
    EXPECT_EQ(recordingtest::readBytes(path).size(), 16u);
}

// Gaps go to the raw sidecar where they fell, between whole frames or inside one (a gap marked
// while a frame waits for its rest comes after the samples of that frame already given), every
// one counted but only the first RecordingGaps::MOST_LISTED listed; the start time given before
// the first sample replaces the time the file was made, in the sidecar at once.
TEST(RecordingTest, RawSidecarKeepsTheGapsAndTheFirstSamplesTime) {
    TempFolder folder;
    const std::string path = folder.path("gaps.raw");
    RecordingFormat format;
    format.sampleFormat = SampleFormat::INT16;
    format.sampleRate = 1000.0;
    format.channels = 2;
    const auto writer = tovanrecording::createRecording(path, format);
    writer->setStartTime(1700000000000000007LL);
    const std::string early = recordingtest::readBytes(folder.path("gaps.json"));
    EXPECT_NE(early.find("\"startTimeNanoseconds\": 1700000000000000007"), std::string::npos)
        << early;
    const std::int16_t samples[] = {1, 2, 3, 4, 5};
    writer->markGap(7); // before anything
    writer->write(samples, 4, SampleFormat::INT16);
    writer->setStartTime(5); // too late: ignored
    writer->markGap(std::nullopt);
    writer->write(samples, 1, SampleFormat::INT16);
    writer->markGap(3); // inside a frame, after its first sample
    for (std::size_t more = 0; more < tovanrecording::RecordingGaps::MOST_LISTED + 4; ++more) {
        writer->write(samples, 1, SampleFormat::INT16);
        writer->markGap(1);
    }
    writer->write(samples, 1, SampleFormat::INT16);
    writer->finish();

    const nlohmann::json sidecar =
        nlohmann::json::parse(recordingtest::readBytes(folder.path("gaps.json")));
    const unsigned long long count = 3 + tovanrecording::RecordingGaps::MOST_LISTED + 4;
    EXPECT_EQ(sidecar.at("startTimeNanoseconds"), 1700000000000000007LL);
    EXPECT_EQ(sidecar.at("gapCount"), count);
    EXPECT_EQ(sidecar.at("lostSamples"), 7u + 3u + tovanrecording::RecordingGaps::MOST_LISTED + 4u);
    EXPECT_EQ(sidecar.at("gapsOfUnknownSize"), 1u);
    const nlohmann::json& gaps = sidecar.at("gaps");
    ASSERT_EQ(gaps.size(), tovanrecording::RecordingGaps::MOST_LISTED);
    EXPECT_EQ(gaps[0], nlohmann::json({{"atSample", 0}, {"lostSamples", 7}}));
    EXPECT_EQ(gaps[1], nlohmann::json({{"atSample", 4}, {"lostSamples", nullptr}}));
    EXPECT_EQ(gaps[2], nlohmann::json({{"atSample", 5}, {"lostSamples", 3}}));
    EXPECT_EQ(gaps[3], nlohmann::json({{"atSample", 6}, {"lostSamples", 1}}));
    EXPECT_EQ(writer->gaps().count, count);
}

TEST(RecordingTest, StartTimesAreIsoUtcWithNanoseconds) {
    EXPECT_EQ(tovanrecording::isoTimeOf(0), "1970-01-01T00:00:00.000000000Z");
    EXPECT_EQ(tovanrecording::isoTimeOf(-1), "1969-12-31T23:59:59.999999999Z");
    EXPECT_EQ(tovanrecording::isoTimeOf(1769860800123456789LL), "2026-01-31T12:00:00.123456789Z");
    EXPECT_EQ(tovanrecording::isoTimeOf(4107542400LL * 1000000000LL),
              "2100-03-01T00:00:00.000000000Z");
}

// A big-endian raw file, as another machine might write it, reads as the same numbers.
TEST(RecordingTest, ReadsBigEndianRawFiles) {
    TempFolder folder;
    const std::string path = folder.path("big.raw");
    recordingtest::writeBytes(path, std::string("\x01\x02\xff\xfe", 4));
    recordingtest::writeBytes(folder.path("big.json"),
                              R"({"sampleFormat": "int16", "endianness": "big",)"
                              R"( "sampleRate": 1000, "channels": 1})");
    EXPECT_EQ(readAll(*tovanrecording::openRecording(path), 8), (std::vector<double>{258, -2}));
}

// CSV as people write it: a header or none, blanks, CR LF line ends, blank lines, a plus sign.
TEST(RecordingTest, ReadsCsvAsPeopleWriteIt) {
    const std::pair<std::string, std::vector<double>> cases[] = {
        {"1\n2.5\n-3e2\n", {1, 2.5, -300}},
        {"left, right\r\n1, 2\r\n\r\n+3,\t-4\r\n", {1, 2, 3, -4}},
        {"\n\n  7  \n8", {7, 8}},
        {"value\n", {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.first);
        tovanrecording::CsvReader reader(std::make_unique<std::istringstream>(each.first),
                                         "memory.csv");
        EXPECT_EQ(readAll(reader, 4), each.second);
    }
}

} // namespace
