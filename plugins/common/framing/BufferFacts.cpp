#include "framing/BufferFacts.hpp"

#include <tovandevkit/SampleBuffer.hpp>

#include <type_traits>
#include <utility>
#include <variant>

namespace tovansamples::framing {

tovanplugin::IDataBuffer* makeDescribedBuffer(SampleBlock::Samples samples,
                                              const BufferFacts& facts) {
    return std::visit(
        [&facts](auto& values) -> tovanplugin::IDataBuffer* {
            using T = typename std::decay_t<decltype(values)>::value_type;
            auto* const buffer = new tovandevkit::SampleBuffer<T>(std::move(values));
            try {
                buffer->setChannelCount(facts.channels); // throws on a partial frame
            } catch (...) {
                buffer->release();
                throw;
            }
            const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
                facts.arrival.time_since_epoch());
            buffer->setFirstSampleTime(sinceEpoch.count(),
                                       tovandevkit::SampleClock::HOST_MONOTONIC);
            buffer->setSampleRate(facts.sampleRate);
            if (facts.gapBefore) {
                buffer->markGap(facts.lostSamples, tovandevkit::GapOrigin::NETWORK);
            }
            if (facts.endOfStream) {
                buffer->markEndOfStream();
            }
            return buffer;
        },
        samples);
}

} // namespace tovansamples::framing
