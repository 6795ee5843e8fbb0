#pragma once

#include <tovanrecording/RecordingWriter.hpp>

#include <string>

namespace tovanrecording {

// Writes a WAV or FLAC file through libsndfile, in the encoding that holds the sample format
// exactly: WAV float64 as 64-bit float, float32 as 32-bit float, int32 as 32-bit PCM, int16 as
// 16-bit PCM; FLAC int16 as 16-bit PCM, and no other sample format
// ("tovan:recording:unsupportedFormat"). The sample rate must be a whole number. A WAV header is
// kept up to date as samples are written, so a recording cut short still reads; a WAV that passes
// 4 GiB becomes RF64 (libsndfile's own switch), whose sizes are 64-bit, and one that stays below
// is finished as a plain WAV file. A FLAC recording finished without samples is
// "tovan:recording:emptyRecording": libsndfile leaves the file empty, which no reader takes for a
// FLAC file. A finished file that does not say the frames written to it is
// "tovan:recording:couldNotWrite".
class SndfileWriter : public RecordingWriter {
public:
    enum class Container { WAV, FLAC };

    SndfileWriter(std::string path, const RecordingFormat& format, Container container);
    ~SndfileWriter() override;

protected:
    void writeFrames(const void* samples, std::size_t frames) override;
    void close() override;

private:
    void checkFrames() const;

    Container container;
    void* file = nullptr; // the SNDFILE, kept out of this header
};

} // namespace tovanrecording
