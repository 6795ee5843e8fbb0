#pragma once

#include "DeviceProfile.hpp"

#include <tovanrecording/RecordingFormat.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovanstream {

// What --play tells a device that records what it takes: one whose description declares the
// options Direction, SampleRate, SampleFormat and Channels and whose Direction is out (the file
// device recording). Its recording takes the played file's rate, sample format and channels
// where --option does not give them, so that it holds what the file holds; the file's samples
// are then played at full scale (±1.0, as the device scales float samples to integer ones), so
// that integer samples come back exactly. An option given that differs from the file is told:
// a sample format that cannot hold the file's samples exactly and another rate as warnings, and
// another channel count, which would regroup the samples into other frames, as an error.
class PlaybackOptions {
public:
    struct Fit {
        bool recorder = false;             // the device records what it takes
        std::vector<std::string> warnings; // one sentence each
    };

    // Adds to options what the recording takes from the file; throws bravok::BkException
    // "tovan:stream:playMismatch" for a channel count given that differs from the file's.
    static Fit fit(const std::optional<DeviceProfile>& device,
                   const tovanrecording::RecordingFormat& played, const std::string& playedPath,
                   std::map<std::string, std::string>& options);
    // Whether every sample of one format, at full scale, is a sample of the other exactly.
    static bool holdsExactly(tovanrecording::SampleFormat to, tovanrecording::SampleFormat from);

private:
    static bool recordsWhatItTakes(const DeviceProfile& device,
                                   const std::map<std::string, std::string>& options);
};

} // namespace tovanstream
