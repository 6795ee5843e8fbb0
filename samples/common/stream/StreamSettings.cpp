/*
 * Binds the shared stream options to plain members and derives the sample layout, buffer size and
 * a one-line description from them.
 */
#include "stream/StreamSettings.hpp"

#include <algorithm>

namespace tovansamples::stream {

tovandevkit::OptionReader& StreamSettings::bind(tovandevkit::OptionReader& reader) {
    return reader.word("Framing", framing, {"raw", "lines"})
        .word("SampleFormat", sampleFormat, {"int16", "int32", "float32", "float64"})
        .word("Endian", endian, {"little", "big"})
        .whole("Channels", channels, 1, 1024)
        .whole("BufferSize", bufferSize, 1, 1048576)
        .real("PollInterval", pollInterval, 0.0001, 1.0);
}

framing::SampleLayout StreamSettings::layout() const {
    framing::SampleLayout layout;
    layout.type = framing::elementTypeOf(sampleFormat);
    layout.bigEndian = endian == "big";
    layout.channels = static_cast<unsigned int>(channels);
    return layout;
}

std::size_t StreamSettings::bufferSamples() const {
    // With 4 channels, a BufferSize of 10 gives 8 samples and one of 3 gives 4. channels must not
    // be zero here; the range in bind starts at 1.
    return static_cast<std::size_t>(std::max(bufferSize / channels, 1ULL) * channels);
}

std::string StreamSettings::describe() const {
    std::string text = framing + " " + sampleFormat;
    // Byte order has no bearing on lines, whose numbers are text, so only raw names it.
    if (framing == "raw") {
        text += " " + endian + " endian";
    }
    return text + ", " + std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

} // namespace tovansamples::stream
