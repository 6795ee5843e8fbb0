#include "framing/Decoder.hpp"

#include "framing/LineDecoder.hpp"
#include "framing/RawDecoder.hpp"

namespace tovansamples::framing {

std::unique_ptr<Decoder> makeDecoder(const std::string& framing, const SampleLayout& layout,
                                     std::size_t bufferSamples) {
    if (framing == "lines") {
        return std::make_unique<LineDecoder>(layout, bufferSamples);
    }
    return std::make_unique<RawDecoder>(layout, bufferSamples);
}

} // namespace tovansamples::framing
