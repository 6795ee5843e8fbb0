#pragma once

#include <tovanrecording/RecordingReader.hpp>

#include <istream>
#include <memory>
#include <string>

namespace tovanrecording {

// Reads a sound file through libsndfile (WAV, FLAC and the other types it knows), from a stream,
// so that the same reader serves a file and bytes in memory. The sample format follows the file's
// encoding: 64- and 32-bit float as float64 and float32, 32- and 24-bit PCM as int32, 16- and
// 8-bit PCM and the companded encodings as int16, anything else as float32. A file whose header
// promises more data than it holds, or whose data ends before its frame count, is
// "tovan:recording:truncatedFile" (for WAV and RF64 the file's own chunks are checked against its
// length); one that libsndfile cannot read is "tovan:recording:corruptFile". A stream that does
// not say its length (FLAC whose STREAMINFO gives no total) reads to its end.
class SndfileReader : public RecordingReader {
public:
    // in: the file, seekable, from its start; path names it in errors.
    SndfileReader(std::unique_ptr<std::istream> in, std::string path);
    ~SndfileReader() override;

protected:
    std::size_t readFrames(void* samples, std::size_t frames) override;

private:
    struct Open;
    SndfileReader(std::unique_ptr<Open> opened, std::string path);
    static std::unique_ptr<Open> openStream(std::unique_ptr<std::istream> in,
                                            const std::string& path);

    std::unique_ptr<Open> opened;
    unsigned long long framesRead = 0;
};

} // namespace tovanrecording
