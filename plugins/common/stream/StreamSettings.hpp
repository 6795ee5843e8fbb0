#pragma once

#include "framing/SampleLayout.hpp"

#include <tovandevkit/OptionTable.hpp>

#include <cstddef>
#include <string>

namespace tovansamples::stream {

// The options that every byte-stream device (TCP, serial) shares: how samples are framed on the
// wire and how the stream is polled. A device's settings derive from this struct and declare
// these options in their own option table with declareOptions, so that one table reads and
// describes all of a device's options.
struct StreamSettings {
    std::string framing;
    std::string sampleFormat;
    std::string endian;
    unsigned long long channels{};
    unsigned long long bufferSize{};
    double pollInterval{};
    double endOfStreamWait{}; // seconds the newest buffer waits to learn whether the link ends
    double sampleRate{};      // frames a second, as the peer says; 0: not known
    // Further links tried after a link is lost or cannot be made; a link that stood for 10 s
    // gives them all back, so they count the tries of one outage. Devices that cannot reconnect
    // do not declare it and leave it at 0.
    unsigned long long reconnect{};

    // Adds Framing, SampleFormat, Endian, Channels, BufferSize, PollInterval, EndOfStreamWait
    // and SampleRate to table.
    template <typename Settings>
    static void declareOptions(tovandevkit::OptionTable<Settings>& table) {
        table
            .word("Framing", &Settings::framing, {"raw", "lines"}, "raw",
                  "raw: binary samples; lines: numbers as text, one sample or one row a line")
            .word("SampleFormat", &Settings::sampleFormat, {"int16", "int32", "float32", "float64"},
                  "float32", "each sample, on the wire (raw) and in the buffers")
            .word("Endian", &Settings::endian, {"little", "big"}, "little",
                  "byte order of raw samples")
            .whole("Channels", &Settings::channels, {1, 1024}, 1,
                   "interleaved samples a frame (a line); a line may be 64 bytes a channel "
                   "long, and at least 4096")
            .whole("BufferSize", &Settings::bufferSize, {1, 1048576}, 1024,
                   "most samples an input buffer holds")
            .real("PollInterval", &Settings::pollInterval, {0.0001, 1.0}, 0.005,
                  "seconds an idle poll waits for data")
            .real("EndOfStreamWait", &Settings::endOfStreamWait, {0.0, 1.0}, 0.002,
                  "seconds the newest buffer is held back, should the link end meanwhile and it "
                  "be marked the end of the stream; 0: not held")
            .real("SampleRate", &Settings::sampleRate, {0.0, 1.0e9}, 0.0,
                  "frames a second the peer sends, told in each buffer; 0: not known");
    }

    framing::SampleLayout layout() const;
    // Most samples an input buffer holds: BufferSize rounded down to whole frames, at least one.
    std::size_t bufferSamples() const;
    // "raw float32 little endian, 1 channel"
    std::string describe() const;
};

} // namespace tovansamples::stream
