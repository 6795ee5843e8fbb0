#pragma once

#include <tovanrecording/RecordingFormat.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace tovanrecording {

// The JSON sidecar of a raw recording, beside it with the same name ending in .json:
//   {"sampleFormat": "float32", "endianness": "little", "sampleRate": 48000.0, "channels": 2,
//    "startTime": "2026-01-31T12:00:00.000000000Z", "startTimeNanoseconds": 1769860800000000000,
//    "samples": 96000}
// "samples" is written when the recording is finished; "startTime" repeats
// "startTimeNanoseconds" for a person. A reader needs "sampleFormat", "sampleRate" and
// "channels"; "endianness" is "little" (the default) or "big".
struct RawSidecar {
    // The most bytes of a sidecar that are read: a written one is a few hundred.
    static constexpr std::size_t LARGEST_TEXT = 65536;

    RecordingFormat format;
    bool bigEndian = false;
    std::optional<unsigned long long> samples;

    // The sidecar's path for a raw recording's path.
    static std::string pathFor(const std::string& rawPath);
    // Reads a sidecar's text; "tovan:recording:badSidecar" naming rawPath, and what is wrong, when
    // it is not one: also when it is longer than LARGEST_TEXT, or gives a rate, channel count or
    // start time outside the ranges of RecordingFormat.hpp.
    static RawSidecar parse(const std::string& text, const std::string& rawPath);
    std::string toText() const;
};

} // namespace tovanrecording
