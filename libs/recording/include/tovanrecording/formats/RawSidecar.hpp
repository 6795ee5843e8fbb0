#pragma once

#include <tovanrecording/RecordingFormat.hpp>
#include <tovanrecording/RecordingWriter.hpp>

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
// "channels"; "endianness" is "little" (the default) or "big". A recording with gaps (samples
// lost before it was written) says so once finished:
//   "gapCount": 2, "lostSamples": 300, "gapsOfUnknownSize": 0,
//   "gaps": [{"atSample": 4800, "lostSamples": 120}, {"atSample": 9600, "lostSamples": 180}]
// each gap before the sample at atSample (every channel's, from 0), lostSamples null where not
// known; "gaps" lists the first RecordingGaps::MOST_LISTED of them.
struct RawSidecar {
    // The most bytes of a sidecar that are read: a written one is a few hundred, and one that
    // lists the most gaps at most about 80 KB (see the check in RawSidecar.cpp).
    static constexpr std::size_t LARGEST_TEXT = 1 << 20;

    RecordingFormat format;
    bool bigEndian = false;
    std::optional<unsigned long long> samples;
    RecordingGaps gaps; // written only

    // The sidecar's path for a raw recording's path.
    static std::string pathFor(const std::string& rawPath);
    // Reads a sidecar's text; "tovan:recording:badSidecar" naming rawPath, and what is wrong, when
    // it is not one: also when it is longer than LARGEST_TEXT, or gives a rate, channel count or
    // start time outside the ranges of RecordingFormat.hpp.
    static RawSidecar parse(const std::string& text, const std::string& rawPath);
    std::string toText() const;
};

} // namespace tovanrecording
