#pragma once

#include <tovanrecording/RecordingWriter.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tovanrecording {

// Writes a WAV or FLAC file through libsndfile, in the encoding that holds the sample format
// exactly: WAV float64 as 64-bit float, float32 as 32-bit float, int32 as 32-bit PCM, int16 as
// 16-bit PCM; FLAC int16 as 16-bit PCM, and with FormatFit::EXACT no other sample format
// ("tovan:recording:unsupportedFormat"). With FormatFit::NEAREST FLAC takes the others as 24-bit
// PCM, its widest encoding, as libsndfile converts: int32 keeps its top 24 bits (the low 8
// dropped), float64 and float32 are multiplied by 2^23, rounded to the nearest and clipped to
// [-8388608, 8388607] (±1.0 is full scale), never wrapped round. The sample rate must be a whole
// number. A WAV header is kept up to date as samples are written, so a recording cut short still
// reads; a WAV that passes 4 GiB becomes RF64 (libsndfile's own switch), whose sizes are 64-bit,
// and one that stays below is finished as a plain WAV file. Small writes wait in memory (at most
// STAGED_BYTES, and no longer than STAGED_SECONDS after the first of them, looked at on each write
// and by writeDue())
// and go to the file in one, so that the header is brought up to date once per piece rather than
// once per buffer; a recording cut short by a crash misses at most those. A FLAC recording finished
// without samples is "tovan:recording:emptyRecording": libsndfile leaves the file empty, which no
// reader takes for a FLAC file. A finished file that does not say the frames written to it is
// "tovan:recording:couldNotWrite".
class SndfileWriter : public RecordingWriter {
public:
    enum class Container { WAV, FLAC };

    static constexpr std::size_t STAGED_BYTES = 1u << 20;
    static constexpr double STAGED_SECONDS = 0.25;

    SndfileWriter(std::string path, const RecordingFormat& format, Container container,
                  FormatFit fit = FormatFit::EXACT);
    ~SndfileWriter() override;

    std::string encoding() const override;
    bool holdsExactly() const override { return exact; }
    void writeDue() override;

protected:
    void writeFrames(const void* samples, std::size_t frames) override;
    void close() override;

private:
    void put(const void* samples, std::size_t frames);
    void flushStaged();
    bool stagedIsDue() const;
    void checkFrames() const;

    Container container;
    int fileFormat = 0; // libsndfile's SF_FORMAT_* of the file
    bool exact = true;
    void* file = nullptr; // the SNDFILE, kept out of this header
    std::size_t frameBytes;
    std::vector<unsigned char> staged; // whole frames not yet in the file
    std::chrono::steady_clock::time_point stagedSince;
};

} // namespace tovanrecording
