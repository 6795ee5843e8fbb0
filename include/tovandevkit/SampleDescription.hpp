#pragma once

#include <cstdint>

namespace tovandevkit {

// Which clock the time of a buffer's first sample is read on. The values are part of the
// contract.
enum class SampleClock : unsigned int {
    UNKNOWN = 0,        // the buffer says no time
    HOST_MONOTONIC = 1, // the host's monotonic clock (std::chrono::steady_clock), from its epoch
    SYSTEM = 2,         // the system clock (std::chrono::system_clock), from 1970-01-01 UTC
    DEVICE = 3,         // the device's own clock, from an epoch of the device's
};

// Who lost the samples of a gap. The values are part of the contract.
enum class GapOrigin : unsigned int {
    UNKNOWN = 0,
    DEVICE = 1,     // the device or its driver dropped them
    HOST_QUEUE = 2, // the host's input queue refused them (it was full)
    NETWORK = 3,    // they did not arrive: lost or out of order on the way to the host
};

// The flags of a buffer, as its flags slot gives them (bits; the values are part of the contract).
// Bits that this version does not know are ignored.
struct SampleFlag {
    static constexpr unsigned int GAP_BEFORE = 1u;
    static constexpr unsigned int END_OF_STREAM = 2u;
    static constexpr unsigned int DEVICE_OVERFLOW = 4u;
    // From contract version 4: the samples are complex, each an in-phase value followed by its
    // quadrature value, and each of those two counts as a channel of SampleDescription, so the
    // channel count is even and a reader that knows no complex samples reads two channels per
    // complex one. Read it with hasComplexSamples() (ISampleBuffer.hpp).
    static constexpr unsigned int COMPLEX_PAIRS = 8u;
};

// What a buffer says about its samples besides their values (ISampleBuffer, contract version 3).
// Plain data, the same in every module; its layout is part of the contract and never changes (a
// later version that says more defines a description of its own, or a reader of its own, as
// hasComplexSamples() reads the flag of version 4).
struct SampleDescription {
    // Says the lost count when a gap's size is not known.
    static constexpr std::uint64_t LOST_COUNT_UNKNOWN = 0;

    // The time of the first sample in nanoseconds on firstSampleClock; meaningless when that
    // clock is UNKNOWN.
    std::int64_t firstSampleTime = 0;
    SampleClock firstSampleClock = SampleClock::UNKNOWN;
    // Frames per second (every channel's own rate); 0 when not known.
    double sampleRate = 0.0;
    // Interleaved channels: sample i belongs to channel i % channelCount. At least 1, and the
    // buffer's count is a whole number of frames.
    unsigned int channelCount = 1;
    // Samples were lost right before this buffer: lostCount of them (counted as getCount()
    // counts, every channel's), or LOST_COUNT_UNKNOWN, lost by gapOrigin.
    bool gapBefore = false;
    GapOrigin gapOrigin = GapOrigin::UNKNOWN;
    std::uint64_t lostCount = LOST_COUNT_UNKNOWN;
    // No buffer follows this one: the stream ends here.
    bool endOfStream = false;
    // The device reported an overflow of its own while it made this buffer (its samples may have
    // been dropped before the device could stamp a gap).
    bool deviceOverflow = false;
};

} // namespace tovandevkit
