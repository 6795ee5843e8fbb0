/*
 * Reads headerless samples from a stream, using the format, byte order and sample count that a
 * parsed sidecar gives. The constructor measures the stream and compares it with the sidecar, so a
 * mismatch fails before any sample is read. After that framesLeft bounds each read, and samples in
 * the other byte order are swapped in the caller's buffer.
 */
#include "ByteOrder.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/formats/RawReader.hpp>

#include <utility>

namespace tovanrecording {

RawReader::RawReader(std::unique_ptr<std::istream> input, const RawSidecar& sidecar,
                     std::string path)
    : RecordingReader(std::move(path), sidecar.format), data(std::move(input)),
      swapBytes(sidecar.bigEndian == isLittleEndianHost()) {
    checkSize();
    const unsigned long long frameSamples = format().channels;
    // The count is of samples over all channels, not frames. RawWriter leaves it out until it
    // closes the recording, and without it the size alone decides.
    if (sidecar.samples && *sidecar.samples != framesLeft * frameSamples) {
        const std::string says = std::to_string(*sidecar.samples);
        const std::string holds = std::to_string(framesLeft * frameSamples);
        if (*sidecar.samples > framesLeft * frameSamples) {
            failRecording("truncatedFile", this->path(),
                          "holds " + holds + " samples where its sidecar says " + says);
        }
        failRecording("corruptFile", this->path(),
                      "holds " + holds + " samples, more than the " + says + " its sidecar says");
    }
}

void RawReader::checkSize() {
    data->seekg(0, std::ios::end);
    const std::streamoff size = data->tellg();
    data->seekg(0, std::ios::beg);
    // tellg gives -1 when the stream cannot seek, and the stream's state also shows a failed
    // return to the start.
    if (size < 0 || !*data) {
        failRecording("couldNotRead", path(), "could not be measured");
    }
    const unsigned long long bytes = static_cast<unsigned long long>(size);
    const unsigned long long frameBytes = sampleSize(format().sampleFormat) * format().channels;
    // Needs at least one channel, which RawSidecar::parse ensures. Stereo int16 has frames of 4
    // bytes, so 10 bytes are refused.
    if (bytes % frameBytes != 0) {
        failRecording("truncatedFile", path(),
                      "holds " + std::to_string(bytes) +
                          " bytes, not a whole number of frames of " + std::to_string(frameBytes) +
                          " bytes");
    }
    framesLeft = bytes / frameBytes;
}

std::size_t RawReader::readFrames(void* samples, std::size_t frames) {
    // framesLeft is narrowed only when it is no larger than frames, so the cast loses nothing
    // where size_t has 32 bits.
    const std::size_t wanted = frames < framesLeft ? frames : static_cast<std::size_t>(framesLeft);
    if (wanted == 0) {
        return 0;
    }
    const std::size_t count = wanted * format().channels;
    const std::size_t bytes = count * sampleSize(format().sampleFormat);
    data->read(static_cast<char*>(samples), static_cast<std::streamsize>(bytes));
    // wanted lies within the measured size, so a short read means that the data shrank or could
    // not be read.
    if (data->gcount() != static_cast<std::streamsize>(bytes)) {
        failRecording("truncatedFile", path(), "ended before the size it had when opened");
    }
    if (swapBytes) {
        swapSampleBytes(static_cast<unsigned char*>(samples), count,
                        sampleSize(format().sampleFormat));
    }
    framesLeft -= wanted;
    return wanted;
}

} // namespace tovanrecording
