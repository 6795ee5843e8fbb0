#pragma once

#include <tovanplugin/device/PropertyList.hpp>
#include <tovanrecording/RecordingFormat.hpp>

#include <string>

namespace tovansamples {

// How the file device replays or records. Options of the same names set them, at init or at
// open (see FileDevice.hpp for the table).
struct FileSettings {
    std::string path;                     // Path: the recording, by its extension's format
    std::string direction = "in";         // Direction: in (replay Path) or out (record to Path)
    std::string pace = "realtime";        // Pace: realtime (at the sample rate) or fast
    unsigned long long bufferSize = 1024; // BufferSize: samples per input buffer; output lead
    double sampleRate = 1000.0;           // SampleRate: frames per second of a recording made,
                                          // or of a replayed file that holds none (CSV)
    unsigned long long channels = 1;      // Channels: of a recording made
    std::string sampleFormat = "float64"; // SampleFormat: of a recording made

    // These settings changed by the options, or an exception "tovan:file:unknownOption" /
    // "tovan:file:badOptionValue" with nothing changed.
    FileSettings withOptions(const tovanplugin::device::PropertyList& options) const;
    // "tovan:file:missingPath" when no Path was given.
    void requirePath() const;
    bool isReplay() const { return direction == "in"; }
    bool isFast() const { return pace == "fast"; }
    // The format of a recording made with these settings.
    tovanrecording::RecordingFormat recordingFormat() const;
};

} // namespace tovansamples
