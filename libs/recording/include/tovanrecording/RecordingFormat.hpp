#pragma once

#include <tovandevkit/contract.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace tovanrecording {

// The sample formats of a recording are the devkit's element types, so that a device hands its
// buffers' samples to a writer, and a reader's samples fill a buffer, without a conversion.
using SampleFormat = tovandevkit::ElementType;

// The sample rates and channel counts that a described recording (a raw file's sidecar) may
// give, which are those the file device takes as options: beyond them a replay would be paced
// by a clock that never or always runs.
constexpr double LOWEST_SAMPLE_RATE = 1.0;
constexpr double HIGHEST_SAMPLE_RATE = 10000000.0;
constexpr unsigned int MOST_DESCRIBED_CHANNELS = 1024;
// The start times a sidecar may give, in nanoseconds either side of 1970 (about 146 years):
// the time of any sample after the start then still fits in 64 bits.
constexpr long long LATEST_START_NANOSECONDS = 1LL << 62;

// What a recording holds besides its samples. Samples are interleaved: frame after frame, each
// frame one sample per channel.
struct RecordingFormat {
    SampleFormat sampleFormat = SampleFormat::FLOAT64;
    // Frames per second; 0 when the file does not say (CSV).
    double sampleRate = 0.0;
    unsigned int channels = 1;
    // When the first sample was taken, in nanoseconds since 1970-01-01T00:00:00Z; empty when the
    // file does not say.
    std::optional<long long> startNanoseconds;
};

// What a writer does with a sample format that its file type cannot hold exactly (FLAC of float
// or int32 samples): EXACT refuses it ("tovan:recording:unsupportedFormat"); NEAREST writes the
// nearest encoding that the file type offers and says so (RecordingWriter::encoding()).
enum class FormatFit { EXACT, NEAREST };

// Bytes of one sample.
std::size_t sampleSize(SampleFormat format);
// "float64", "float32", "int32" or "int16".
const char* sampleFormatName(SampleFormat format);
// The format of that name; false for any other text.
bool parseSampleFormat(const std::string& name, SampleFormat& format);

// The time as ISO 8601 in UTC with nanoseconds: "2026-01-31T12:00:00.000000000Z".
std::string isoTimeOf(long long nanoseconds);
// Now, in nanoseconds since 1970-01-01T00:00:00Z.
long long nanosecondsNow();

} // namespace tovanrecording
