#pragma once

#include "framing/SampleBlock.hpp"

#include <tovandevkit/SampleDescription.hpp>
#include <tovanplugin/IDataBuffer.hpp>

#include <chrono>
#include <cstdint>

namespace tovansamples::framing {

// What an input buffer of a device for a real port says about its samples besides their values.
struct BufferFacts {
    unsigned int channels = 1;
    // When the first of the samples' bytes had arrived, on the host's monotonic clock.
    std::chrono::steady_clock::time_point arrival;
    double sampleRate = 0.0; // frames a second, 0: not known
    bool gapBefore = false;  // samples were lost right before these, on the way to the host
    std::uint64_t lostSamples = tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN;
    bool endOfStream = false; // the peer ended the stream after these
};

// The devkit buffer of the samples, described by facts. Ownership passes to the caller.
tovanplugin::IDataBuffer* makeDescribedBuffer(SampleBlock::Buffer samples,
                                              const BufferFacts& facts);

} // namespace tovansamples::framing
