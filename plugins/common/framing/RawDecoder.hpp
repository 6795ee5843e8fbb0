#pragma once

#include "framing/Decoder.hpp"

namespace tovansamples::framing {

// Binary samples: each frame is layout.channels samples of layout.type in layout's byte order.
class RawDecoder final : public Decoder {
public:
    RawDecoder(const SampleLayout& layout, std::size_t bufferSamples);

    std::size_t wanted() const override;
    bool decodeNext(SampleBlock& block, std::size_t limit, DecodeReport& report) override;
    void finish(SampleBlock& block, DecodeReport& report) override;

private:
    SampleLayout layout;
    std::size_t bufferBytes;
    bool swap;
};

} // namespace tovansamples::framing
