#include "RecordingSource.hpp"

#include <tovanrecording/Recordings.hpp>
#include <tovanrecording/SampleConversion.hpp>

#include <algorithm>

namespace tovanstream {

namespace {
// Samples of one read of the file (rounded up to a whole frame).
constexpr std::size_t PIECE_SAMPLES = 16384;
} // namespace

RecordingSource::RecordingSource(const std::string& path)
    : reader(tovanrecording::openRecording(path)) {
    const std::size_t channels = reader->format().channels;
    // Keeps each read to whole frames: 3 channels give 5461 frames, or 16383 samples. More
    // channels than PIECE_SAMPLES still give one frame.
    pieceSamples = std::max<std::size_t>(PIECE_SAMPLES / channels, 1) * channels;
    piece.resize(pieceSamples * tovanrecording::sampleSize(reader->format().sampleFormat));
}

const std::vector<double>& RecordingSource::next(unsigned int count) {
    while (unplayed.size() - front < count && readMore()) {
    }
    const std::size_t size = std::min<std::size_t>(count, unplayed.size() - front);
    // Taken only after the loop, because readMore changes front and may reallocate unplayed.
    const auto first = unplayed.begin() + static_cast<std::ptrdiff_t>(front);
    pending.assign(first, first + static_cast<std::ptrdiff_t>(size));
    return pending;
}

void RecordingSource::accepted() {
    // Only the offset moves here; the played samples are erased at the next read, which saves
    // shifting the vector for every datum.
    front += pending.size();
    played += pending.size();
    pending.clear();
}

bool RecordingSource::readMore() {
    if (atEnd) {
        return false;
    }
    const std::size_t count = reader->read(piece.data(), pieceSamples);
    if (count == 0) {
        atEnd = true;
        return false;
    }
    // What was played makes room first, so that unplayed holds at most one datum and one read.
    unplayed.erase(unplayed.begin(), unplayed.begin() + static_cast<std::ptrdiff_t>(front));
    front = 0;
    const std::size_t at = unplayed.size();
    unplayed.resize(at + count);
    const auto convert =
        atFullScale ? tovanrecording::convertSamplesAtFullScale : tovanrecording::convertSamples;
    convert(piece.data(), reader->format().sampleFormat, unplayed.data() + at,
            tovanrecording::SampleFormat::FLOAT64, count);
    return true;
}

FileFigures RecordingSource::figures() const {
    const tovanrecording::RecordingFormat& format = reader->format();
    FileFigures figures;
    figures.path = reader->path();
    figures.samples = played;
    figures.sampleFormat = tovanrecording::sampleFormatName(format.sampleFormat);
    figures.sampleRate = format.sampleRate;
    figures.channels = format.channels;
    // True once a read has met the end and every sample was accepted. Playing exactly the last
    // sample is not enough: a further next must have found nothing more.
    figures.wholeFile = atEnd && front == unplayed.size();
    return figures;
}

} // namespace tovanstream
