/*
 * Declares the file device's options in one table and derives from the values read what a
 * recording needs. The table binds each option to a member together with its range or word list,
 * default and help, so the header's defaults() and withOptions() work from the same declaration.
 * requirePath() and recordingFormat() then work on settings already filled in.
 */
#include "FileSettings.hpp"

#include <bravok/BkException.hpp>

namespace tovansamples {

const tovandevkit::OptionTable<FileSettings>& FileSettings::options() {
    // Built on the first call and shared by later ones; initialization of a local static is
    // thread-safe, and the returned reference stays valid until the program ends.
    static const auto table =
        tovandevkit::OptionTable<FileSettings>("tovan:file")
            .text("Path", &FileSettings::path, "",
                  "the recording to replay or to make, in the format of its extension; needed")
            .word("Direction", &FileSettings::direction, {"in", "out"}, "in",
                  "in: replay Path as input; out: record the output to Path")
            .word("Pace", &FileSettings::pace, {"realtime", "fast"}, "realtime",
                  "realtime: at the sample rate; fast: as fast as the host goes")
            .whole("BufferSize", &FileSettings::bufferSize, {1, 1048576}, 1024,
                   "samples per input buffer; how far output may run ahead of the clock")
            .real("SampleRate", &FileSettings::sampleRate,
                  {tovanrecording::LOWEST_SAMPLE_RATE, tovanrecording::HIGHEST_SAMPLE_RATE}, 1000.0,
                  "frames per second of a recording made, and of a replayed file that holds none")
            .whole("Channels", &FileSettings::channels,
                   {1, tovanrecording::MOST_DESCRIBED_CHANNELS}, 1, "channels of a recording made")
            .word("SampleFormat", &FileSettings::sampleFormat,
                  {"float64", "float32", "int32", "int16"}, "float64",
                  "samples of a recording made; float samples written to int16 or int32 are "
                  "scaled so that 1.0 is full scale, as libsndfile does (1.0 becomes 32767 in "
                  "int16), and integer samples to float ones the other way");
    return table;
}

// Kept apart from reading the options, so settings can be held and changed before a Path is known.
void FileSettings::requirePath() const {
    if (path.empty()) {
        throw bravok::BkException("tovan:file:missingPath",
                                  "The file device needs the option 'Path': the recording to "
                                  "replay, or to record to.");
    }
}

tovanrecording::RecordingFormat FileSettings::recordingFormat() const {
    tovanrecording::RecordingFormat format;
    // The names accepted here must cover the SampleFormat words in options(); a word added there
    // needs its counterpart in this parser.
    tovanrecording::parseSampleFormat(sampleFormat, format.sampleFormat);
    format.sampleRate = sampleRate;
    // The Channels range in options() bounds the value before it is narrowed.
    format.channels = static_cast<unsigned int>(channels);
    return format;
}

} // namespace tovansamples
