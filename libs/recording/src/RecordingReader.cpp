/*
 * Turns a request for samples into one for whole frames, which the derived reader serves through
 * readFrames.
 */
#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/RecordingReader.hpp>

#include <utility>

namespace tovanrecording {

RecordingReader::RecordingReader(std::string path, const RecordingFormat& format)
    : filePath(std::move(path)), recordingFormat(format) {}

std::size_t RecordingReader::read(void* samples, std::size_t maxSamples) {
    // Rounded down: room for 7 stereo samples reads at most 3 frames, or 6 samples. No room for
    // one frame is an error, since 0 could pass for the end.
    const std::size_t frames = maxSamples / recordingFormat.channels;
    if (frames == 0) {
        failRecording("bufferTooSmall", filePath,
                      "is read in frames of " + std::to_string(recordingFormat.channels) +
                          " samples, more than the " + std::to_string(maxSamples) + " asked for");
    }
    return readFrames(samples, frames) * recordingFormat.channels;
}

} // namespace tovanrecording
