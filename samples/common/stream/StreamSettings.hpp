#pragma once

#include "framing/SampleLayout.hpp"

#include <tovandevkit/OptionReader.hpp>

#include <string>

namespace tovansamples::stream {

// The options that every byte-stream device (TCP, serial) shares: how samples are framed on the
// wire and how the stream is polled.
//
// | option       | type  | range or choices               | default | help                        |
// |--------------|-------|--------------------------------|---------|-----------------------------|
// | Framing      | word  | raw, lines                     | raw     | binary, or numbers as text  |
// | SampleFormat | word  | int16, int32, float32, float64 | float32 | each sample                 |
// | Endian       | word  | little, big                    | little  | byte order of raw samples   |
// | Channels     | whole | 1 to 1024                      | 1       | samples a frame (a line)    |
// | BufferSize   | whole | 1 to 1048576                   | 1024    | most samples a buffer holds |
// | PollInterval | real  | 0.0001 to 1                    | 0.005   | seconds an idle poll        |
struct StreamSettings {
    std::string framing = "raw";
    std::string sampleFormat = "float32";
    std::string endian = "little";
    unsigned long long channels = 1;
    unsigned long long bufferSize = 1024;
    double pollInterval = 0.005;
    // Further links tried after each loss of one; devices that cannot reconnect leave it at 0.
    unsigned long long reconnect = 0;

    // Binds the options above to this object's members.
    tovandevkit::OptionReader& bind(tovandevkit::OptionReader& reader);
    framing::SampleLayout layout() const;
    // Most samples an input buffer holds: BufferSize rounded down to whole frames, at least one.
    std::size_t bufferSamples() const;
    // "raw float32 little endian, 1 channel"
    std::string describe() const;
};

} // namespace tovansamples::stream
