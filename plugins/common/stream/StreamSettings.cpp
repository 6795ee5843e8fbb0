/*
 * Derives from a byte-stream device's option values the layout of its samples, the size of its
 * input buffers and a one-line text about them. The options must be read first, as bufferSamples
 * divides by channels, which starts at zero.
 */
#include "stream/StreamSettings.hpp"

#include "framing/LineDecoder.hpp"

#include <algorithm>

namespace tovansamples::stream {

static_assert(framing::LineDecoder::LINE_BYTES_A_CHANNEL == 64 &&
                  framing::LineDecoder::SHORTEST_LINE_LIMIT == 4096,
              "the help of the option Channels names the longest line");

framing::SampleLayout StreamSettings::layout() const {
    framing::SampleLayout layout;
    layout.type = framing::elementTypeOf(sampleFormat);
    layout.bigEndian = endian == "big";
    layout.channels = static_cast<unsigned int>(channels);
    return layout;
}

std::size_t StreamSettings::bufferSamples() const {
    // 1024 samples of 3 channels give 341 frames, so 1023; 2 of 8 give one whole frame, 8, more
    // than bufferSize.
    return static_cast<std::size_t>(std::max(bufferSize / channels, 1ULL) * channels);
}

std::string StreamSettings::describe() const {
    std::string text = framing + " " + sampleFormat;
    if (framing == "raw") {
        text += " " + endian + " endian";
    }
    return text + ", " + std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

} // namespace tovansamples::stream
