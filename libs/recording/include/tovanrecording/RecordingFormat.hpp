#pragma once

#include <tovandevkit/contract.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace tovanrecording {

// The sample formats of a recording are the devkit's element types, so that a device hands its
// buffers' samples to a writer, and a reader's samples fill a buffer, without a conversion.
using SampleFormat = tovandevkit::ElementType;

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
