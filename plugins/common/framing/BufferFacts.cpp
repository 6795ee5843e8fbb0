#include "framing/BufferFacts.hpp"

namespace tovansamples::framing {

tovanplugin::IDataBuffer* makeDescribedBuffer(SampleBlock::Buffer samples,
                                              const BufferFacts& facts) {
    samples->setChannelCount(facts.channels); // throws on a partial frame; samples ends it then
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(facts.arrival.time_since_epoch());
    samples->setFirstSampleTime(sinceEpoch.count(), tovandevkit::SampleClock::HOST_MONOTONIC);
    samples->setSampleRate(facts.sampleRate);
    if (facts.gapBefore) {
        samples->markGap(facts.lostSamples, tovandevkit::GapOrigin::NETWORK);
    }
    if (facts.endOfStream) {
        samples->markEndOfStream();
    }
    return samples.release();
}

} // namespace tovansamples::framing
