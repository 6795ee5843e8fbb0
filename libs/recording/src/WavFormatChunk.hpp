#pragma once

#include <string>

namespace tovanrecording {

// libsndfile writes a WAV that may grow past 4 GiB as RF64, and one that stays smaller as a RIFF
// WAVE file with an extensible 'fmt ' chunk (WAVE_FORMAT_EXTENSIBLE), which some readers refuse
// (Python's wave before 3.12). Once such a file is complete, toPlain() rewrites that chunk, in
// place, in the plain form that libsndfile's own WAV writer uses for PCM and IEEE float (format 1
// or 3, 16 bytes), and fills the rest of its room with a JUNK chunk, so the data stays where it
// is. A file that is RF64, or whose 'fmt ' chunk is not the extensible form of PCM or float, is
// left as it is. Throws "tovan:recording:couldNotWrite" when the file cannot be read or written.
class WavFormatChunk {
public:
    static void toPlain(const std::string& path);
};

} // namespace tovanrecording
