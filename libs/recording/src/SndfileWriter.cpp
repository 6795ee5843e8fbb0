#include "FilePaths.hpp"
#include "WavFormatChunk.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/formats/SndfileWriter.hpp>

#include <sndfile.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tovanrecording {

namespace {

int encodingOf(SampleFormat format, SndfileWriter::Container container, FormatFit fit,
               const std::string& path) {
    if (container == SndfileWriter::Container::FLAC) {
        if (format != SampleFormat::INT16 && fit == FormatFit::NEAREST) {
            return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        }
        if (format != SampleFormat::INT16) {
            failRecording("unsupportedFormat", path,
                          std::string("cannot hold ") + sampleFormatName(format) +
                              " samples exactly: FLAC holds 16- or 24-bit integers, so record "
                              "int16 samples to FLAC, or use WAV");
        }
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    }
    // RF64 that libsndfile writes as a RIFF WAVE file for as long as it stays below 4 GiB, and
    // turns into RF64 once it passes them: a plain WAV's 32-bit sizes would wrap.
    switch (format) {
    case SampleFormat::FLOAT64:
        return SF_FORMAT_RF64 | SF_FORMAT_DOUBLE;
    case SampleFormat::FLOAT32:
        return SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    case SampleFormat::INT32:
        return SF_FORMAT_RF64 | SF_FORMAT_PCM_32;
    case SampleFormat::INT16:
        return SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    }
    return 0;
}

SNDFILE* handleOf(void* file) { return static_cast<SNDFILE*>(file); }

// libsndfile's words for an error, without the "System error : " that it puts before the
// system's own ("No space left on device"), so that they read as those of the other formats.
std::string reasonOf(SNDFILE* handle) {
    std::string text = sf_strerror(handle);
    const std::string prefix = "System error : ";
    if (text.rfind(prefix, 0) == 0) {
        text.erase(0, prefix.size());
    }
    return text;
}

} // namespace

SndfileWriter::SndfileWriter(std::string path, const RecordingFormat& format, Container container,
                             FormatFit fit)
    : RecordingWriter(std::move(path), format), container(container),
      frameBytes(sampleSize(format.sampleFormat) * format.channels) {
    const double rate = format.sampleRate;
    if (rate != std::floor(rate) || rate > INT_MAX) {
        char given[32];
        std::snprintf(given, sizeof given, "%.15g", rate);
        failRecording("badFormat", this->path(),
                      std::string("holds whole sample rates only, not ") + given);
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(format.channels);
    info.format = encodingOf(format.sampleFormat, container, fit, this->path());
    fileFormat = info.format;
    exact = (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_24;
    if (sf_format_check(&info) == 0) {
        failRecording("unsupportedFormat", this->path(),
                      "cannot hold " + std::to_string(format.channels) + " channels of " +
                          sampleFormatName(format.sampleFormat) + " samples");
    }
    SNDFILE* const opened =
        sf_open(fileSystemPath(this->path()).string().c_str(), SFM_WRITE, &info);
    if (opened == nullptr) {
        failRecording("couldNotCreate", this->path(), "could not be created: " + reasonOf(nullptr));
    }
    file = opened;
    if (!exact) {
        // Floats past ±1.0 saturate at full scale instead of wrapping round to the other end.
        sf_command(opened, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    if (container == Container::WAV) {
        sf_command(opened, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        sf_command(opened, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    }
}

std::string SndfileWriter::encoding() const {
    std::string text = container == Container::WAV ? "WAV " : "FLAC ";
    switch (fileFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_DOUBLE:
        return text + "64-bit float";
    case SF_FORMAT_FLOAT:
        return text + "32-bit float";
    case SF_FORMAT_PCM_32:
        return text + "32-bit PCM";
    case SF_FORMAT_PCM_16:
        return text + "16-bit PCM";
    default:
        break;
    }
    text += "24-bit PCM";
    if (format().sampleFormat == SampleFormat::INT32) {
        return text + ", int32 cut to its top 24 bits";
    }
    return text + ", float scaled so that 1.0 is full scale";
}

SndfileWriter::~SndfileWriter() {
    if (file != nullptr) {
        try {
            flushStaged(); // what was written reaches the file, as far as it can
        } catch (...) {
        }
        sf_close(handleOf(file)); // not finished: errors are dropped
    }
}

void SndfileWriter::writeFrames(const void* samples, std::size_t frames) {
    const std::size_t bytes = frames * frameBytes;
    if (staged.empty() && bytes >= STAGED_BYTES) {
        put(samples, frames);
        return;
    }
    if (staged.empty()) {
        stagedSince = std::chrono::steady_clock::now();
    }
    const unsigned char* const from = static_cast<const unsigned char*>(samples);
    staged.insert(staged.end(), from, from + bytes);
    if (staged.size() >= STAGED_BYTES || stagedIsDue()) {
        flushStaged();
    }
}

void SndfileWriter::writeDue() {
    if (file != nullptr && !staged.empty() && stagedIsDue()) {
        flushStaged();
    }
}

bool SndfileWriter::stagedIsDue() const {
    return std::chrono::steady_clock::now() - stagedSince >=
           std::chrono::duration<double>(STAGED_SECONDS);
}

void SndfileWriter::flushStaged() {
    if (staged.empty()) {
        return;
    }
    // Emptied however the write ends: a failed write is not tried again.
    struct Emptied {
        std::vector<unsigned char>& bytes;
        ~Emptied() { bytes.clear(); }
    } emptied{staged};
    put(staged.data(), staged.size() / frameBytes);
}

void SndfileWriter::put(const void* samples, std::size_t frames) {
    SNDFILE* const handle = handleOf(file);
    const sf_count_t wanted = static_cast<sf_count_t>(frames);
    sf_count_t put = 0;
    switch (format().sampleFormat) {
    case SampleFormat::FLOAT64:
        put = sf_writef_double(handle, static_cast<const double*>(samples), wanted);
        break;
    case SampleFormat::FLOAT32:
        put = sf_writef_float(handle, static_cast<const float*>(samples), wanted);
        break;
    case SampleFormat::INT32:
        put = sf_writef_int(handle, static_cast<const int*>(samples), wanted);
        break;
    case SampleFormat::INT16:
        put = sf_writef_short(handle, static_cast<const short*>(samples), wanted);
        break;
    }
    if (put != wanted) {
        failRecording("couldNotWrite", path(), "failed while writing samples: " + reasonOf(handle));
    }
}

void SndfileWriter::close() {
    try {
        flushStaged();
    } catch (...) {
        sf_close(handleOf(file));
        file = nullptr;
        throw;
    }
    SNDFILE* const handle = handleOf(file);
    file = nullptr;
    if (sf_close(handle) != 0) {
        failRecording("couldNotWrite", path(), "failed while completing it");
    }
    // libsndfile starts a FLAC stream with its first samples: without any, the file stays empty
    // and would not read back.
    if (container == Container::FLAC && samplesWritten() == 0) {
        failRecording("emptyRecording", path(),
                      "holds no samples, and a FLAC file without samples cannot be read");
    }
    if (container == Container::WAV) {
        WavFormatChunk::toPlain(path());
    }
    checkFrames();
}

// The file as a reader opens it must say the frames that went to it: a count the file does not
// hold is never reported.
void SndfileWriter::checkFrames() const {
    SF_INFO info{};
    SNDFILE* const written = sf_open(fileSystemPath(path()).string().c_str(), SFM_READ, &info);
    if (written == nullptr) {
        failRecording("couldNotWrite", path(),
                      std::string("cannot be read back: ") + sf_strerror(nullptr));
    }
    sf_close(written);
    const unsigned long long frames = samplesWritten() / format().channels;
    // A FLAC stream of more frames than its STREAMINFO can count says none: it reads to its end.
    if (info.frames != SF_COUNT_MAX && static_cast<unsigned long long>(info.frames) != frames) {
        failRecording("couldNotWrite", path(),
                      "says " + std::to_string(info.frames) + " frames where " +
                          std::to_string(frames) + " were written");
    }
}

} // namespace tovanrecording
