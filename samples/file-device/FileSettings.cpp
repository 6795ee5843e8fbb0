/*
 * Applies options to a copy of the settings and derives the format of a new recording from the
 * members; the path check is a separate call, so settings can exist before a path is known.
 */
#include "FileSettings.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/OptionReader.hpp>

namespace tovansamples {

FileSettings FileSettings::withOptions(const tovanplugin::device::PropertyList& options) const {
    // The reader writes into this copy, which starts from the present values rather than the
    // defaults, so an exception from read leaves the current settings as they were.
    FileSettings changed = *this;
    tovandevkit::OptionReader("tovan:file")
        .text("Path", changed.path)
        .word("Direction", changed.direction, {"in", "out"})
        .word("Pace", changed.pace, {"realtime", "fast"})
        .whole("BufferSize", changed.bufferSize, 1, 1048576)
        .real("SampleRate", changed.sampleRate, 1.0, 10000000.0)
        .whole("Channels", changed.channels, 1, 1024)
        .word("SampleFormat", changed.sampleFormat, {"float64", "float32", "int32", "int16"})
        .read(options);
    return changed;
}

void FileSettings::requirePath() const {
    if (path.empty()) {
        throw bravok::BkException("tovan:file:missingPath",
                                  "The file device needs the option 'Path': the recording to "
                                  "replay, or to record to.");
    }
}

tovanrecording::RecordingFormat FileSettings::recordingFormat() const {
    tovanrecording::RecordingFormat format;
    tovanrecording::parseSampleFormat(sampleFormat, format.sampleFormat);
    format.sampleRate = sampleRate;
    format.channels = static_cast<unsigned int>(channels);
    return format;
}

} // namespace tovansamples
