/*
 * Takes samples in pieces of any length and hands the derived writer whole frames in the
 * recording's own format. write converts the samples, and keeps those of an unfinished frame in
 * partialFrame until later ones complete it. The count of written samples and that remainder
 * together place the gaps and decide whether the start time may still change. finish closes the
 * recording once, after which write fails.
 */
#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/RecordingWriter.hpp>
#include <tovanrecording/SampleConversion.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tovanrecording {

namespace {
constexpr unsigned int MOST_CHANNELS = 65535;
} // namespace

RecordingWriter::RecordingWriter(std::string path, const RecordingFormat& format)
    : filePath(std::move(path)), recordingFormat(format),
      frameBytes(sampleSize(format.sampleFormat) * format.channels) {
    // These checks run before a derived constructor opens its file, so a bad format does not empty
    // a file that already exists.
    if (format.channels < 1 || format.channels > MOST_CHANNELS) {
        failRecording("badFormat", filePath,
                      "cannot hold " + std::to_string(format.channels) + " channels: give 1 to " +
                          std::to_string(MOST_CHANNELS));
    }
    if (!std::isfinite(format.sampleRate) || format.sampleRate <= 0.0) {
        failRecording("badFormat", filePath, "needs a sample rate above 0");
    }
    if (!recordingFormat.startNanoseconds) {
        recordingFormat.startNanoseconds = nanosecondsNow();
    }
    partialFrame.reserve(frameBytes);
}

void RecordingWriter::write(const void* samples, std::size_t count, SampleFormat samplesFormat) {
    if (finished) {
        failRecording("alreadyFinished", filePath, "was finished and takes no more samples");
    }
    converted.resize(count * sampleSize(recordingFormat.sampleFormat));
    convertSamples(samples, samplesFormat, converted.data(), recordingFormat.sampleFormat, count);
    const unsigned char* bytes = converted.data();
    std::size_t left = converted.size();
    // With stereo int16, 3 samples give one frame and leave 2 bytes here; the next call's first
    // sample completes that frame, which must go out before the rest.
    if (!partialFrame.empty()) {
        const std::size_t taken = std::min(frameBytes - partialFrame.size(), left);
        partialFrame.insert(partialFrame.end(), bytes, bytes + taken);
        bytes += taken;
        left -= taken;
        // Still not a whole frame, so all the new bytes are held and nothing is written.
        if (partialFrame.size() < frameBytes) {
            return;
        }
        writeWholeFrames(partialFrame.data(), 1);
        partialFrame.clear();
    }
    const std::size_t frames = left / frameBytes;
    writeWholeFrames(bytes, frames);
    // Keeps the bytes after the last whole frame, or none when the samples came out even.
    partialFrame.assign(bytes + frames * frameBytes, bytes + left);
}

void RecordingWriter::writeWholeFrames(const unsigned char* bytes, std::size_t frames) {
    if (frames == 0) {
        return;
    }
    writeFrames(bytes, frames);
    // Counts samples over all channels, and only once writeFrames has returned without throwing.
    written += static_cast<unsigned long long>(frames) * recordingFormat.channels;
}

void RecordingGaps::add(const RecordingGap& gap) {
    ++count;
    if (gap.lostSamples) {
        lostSamples += *gap.lostSamples;
    } else {
        ++ofUnknownSize;
    }
    // Only the list is limited; the totals above cover later gaps too.
    if (listed.size() < MOST_LISTED) {
        listed.push_back(gap);
    }
}

void RecordingWriter::markGap(std::optional<unsigned long long> lostSamples) {
    RecordingGap gap;
    // Samples of an unfinished frame wait for the rest of it, but they come before the gap.
    gap.atSample = written + partialFrame.size() / sampleSize(recordingFormat.sampleFormat);
    gap.lostSamples = lostSamples;
    recordingGaps.add(gap);
}

void RecordingWriter::setStartTime(long long nanoseconds) {
    // Too late once a sample was taken, even one still waiting for its frame; the call is then
    // ignored without an error.
    if (written > 0 || !partialFrame.empty() || finished) {
        return;
    }
    recordingFormat.startNanoseconds = nanoseconds;
    startTimeChanged();
}

void RecordingWriter::finish() {
    if (finished) {
        return;
    }
    // Set before close, so that if close throws, neither a second finish nor a derived destructor
    // that asks isFinished tries it again.
    finished = true;
    close();
    // Reported only after close, so the whole frames are already complete in the recording when
    // this throws.
    if (!partialFrame.empty()) {
        const std::size_t left = partialFrame.size() / sampleSize(recordingFormat.sampleFormat);
        partialFrame.clear();
        failRecording("partialFrame", filePath,
                      "ends inside a frame: the last " + std::to_string(left) +
                          " samples, short of a frame of " +
                          std::to_string(recordingFormat.channels) + " channels, were left out");
    }
}

} // namespace tovanrecording
