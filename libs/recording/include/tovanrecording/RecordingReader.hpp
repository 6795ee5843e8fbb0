#pragma once

#include <tovanrecording/RecordingFormat.hpp>

#include <cstddef>
#include <string>

namespace tovanrecording {

// Reads the samples of a recording, in order, in the recording's own sample format. One reader
// per file; not shared between threads. Every failure (an unreadable, corrupt or truncated file)
// is a bravok::BkException "tovan:recording:<condition>" that names the file; a file is never
// read as shorter than it claims to be.
class RecordingReader {
public:
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;
    virtual ~RecordingReader() = default;

    const RecordingFormat& format() const { return recordingFormat; }
    const std::string& path() const { return filePath; }

    // Reads the next whole frames into samples, which holds maxSamples samples of
    // format().sampleFormat: at most maxSamples rounded down to whole frames. Returns the
    // samples read, 0 only at the end of the recording. maxSamples must hold at least one
    // frame ("tovan:recording:bufferTooSmall" otherwise).
    std::size_t read(void* samples, std::size_t maxSamples);

protected:
    RecordingReader(std::string path, const RecordingFormat& format);

    // The hook of read(): up to `frames` frames (at least 1), 0 only at the end.
    virtual std::size_t readFrames(void* samples, std::size_t frames) = 0;

private:
    std::string filePath;
    RecordingFormat recordingFormat;
};

} // namespace tovanrecording
