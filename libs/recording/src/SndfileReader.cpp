#include "WavDataCheck.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/formats/SndfileReader.hpp>

#include <sndfile.h>

#include <cstdint>
#include <utility>

namespace tovanrecording {

namespace {

// libsndfile's virtual I/O over a std::istream. Each call answers for the stream's state, so a
// failing stream is a short read, which libsndfile reports.
sf_count_t streamLength(void* user) {
    std::istream& in = *static_cast<std::istream*>(user);
    in.clear();
    const std::streamoff here = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(here, std::ios::beg);
    return end < 0 ? 0 : static_cast<sf_count_t>(end);
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
    std::istream& in = *static_cast<std::istream*>(user);
    in.clear();
    const std::ios::seekdir from = whence == SEEK_SET   ? std::ios::beg
                                   : whence == SEEK_CUR ? std::ios::cur
                                                        : std::ios::end;
    in.seekg(static_cast<std::streamoff>(offset), from);
    const std::streamoff at = in.tellg();
    return at < 0 ? -1 : static_cast<sf_count_t>(at);
}

sf_count_t streamRead(void* target, sf_count_t count, void* user) {
    std::istream& in = *static_cast<std::istream*>(user);
    if (count <= 0) {
        return 0;
    }
    in.read(static_cast<char*>(target), static_cast<std::streamsize>(count));
    return static_cast<sf_count_t>(in.gcount());
}

sf_count_t streamWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t streamTell(void* user) {
    std::istream& in = *static_cast<std::istream*>(user);
    in.clear();
    const std::streamoff at = in.tellg();
    return at < 0 ? -1 : static_cast<sf_count_t>(at);
}

SampleFormat sampleFormatOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_DOUBLE:
        return SampleFormat::FLOAT64;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_PCM_24:
        return SampleFormat::INT32;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return SampleFormat::INT16;
    default:
        return SampleFormat::FLOAT32;
    }
}

} // namespace

struct SndfileReader::Open {
    std::unique_ptr<std::istream> in;
    SF_VIRTUAL_IO io{streamLength, streamSeek, streamRead, streamWrite, streamTell};
    SF_INFO info{};
    SNDFILE* file = nullptr;
    RecordingFormat format;
    bool lengthKnown = true;

    ~Open() {
        if (file != nullptr) {
            sf_close(file);
        }
    }
};

std::unique_ptr<SndfileReader::Open> SndfileReader::openStream(std::unique_ptr<std::istream> in,
                                                               const std::string& path) {
    auto opened = std::make_unique<Open>();
    opened->in = std::move(in);
    // A WAV file cut before its data chunk says so rather than that it is no sound file, and one
    // that libsndfile would not come back from never reaches it.
    WavDataCheck::check(*opened->in, path, std::nullopt);
    opened->in->clear();
    opened->in->seekg(0, std::ios::beg);
    opened->file = sf_open_virtual(&opened->io, SFM_READ, &opened->info, opened->in.get());
    if (opened->file == nullptr) {
        failRecording("corruptFile", path,
                      std::string("is not a sound file that can be read: ") + sf_strerror(nullptr));
    }
    const SF_INFO& info = opened->info;
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        failRecording("corruptFile", path, "has a header with no channels or no sample rate");
    }
    // libsndfile reads a WAV file whose data chunk is longer than the file as far as the file
    // goes, and one cut inside the data chunk's header as empty: the file's own chunks tell.
    std::istream& stream = *opened->in;
    stream.clear();
    const std::streamoff decoding = stream.tellg();
    WavDataCheck::check(stream, path, std::optional<long long>(info.frames));
    stream.clear();
    stream.seekg(decoding, std::ios::beg);
    // A FLAC stream whose STREAMINFO says no total (written to a pipe, or never finished) reads
    // to its end.
    opened->lengthKnown = info.frames != SF_COUNT_MAX;
    opened->format.sampleFormat = sampleFormatOf(info.format);
    opened->format.sampleRate = info.samplerate;
    opened->format.channels = static_cast<unsigned int>(info.channels);
    return opened;
}

SndfileReader::SndfileReader(std::unique_ptr<std::istream> in, std::string path)
    : SndfileReader(openStream(std::move(in), path), path) {}

SndfileReader::SndfileReader(std::unique_ptr<Open> stream, std::string path)
    : RecordingReader(std::move(path), stream->format), opened(std::move(stream)) {}

SndfileReader::~SndfileReader() = default;

std::size_t SndfileReader::readFrames(void* samples, std::size_t frames) {
    SNDFILE* const file = opened->file;
    const sf_count_t wanted = static_cast<sf_count_t>(frames);
    sf_count_t got = 0;
    switch (format().sampleFormat) {
    case SampleFormat::FLOAT64:
        got = sf_readf_double(file, static_cast<double*>(samples), wanted);
        break;
    case SampleFormat::FLOAT32:
        got = sf_readf_float(file, static_cast<float*>(samples), wanted);
        break;
    case SampleFormat::INT32:
        got = sf_readf_int(file, static_cast<int*>(samples), wanted);
        break;
    case SampleFormat::INT16:
        got = sf_readf_short(file, static_cast<short*>(samples), wanted);
        break;
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        // A decoder that fails once it has read the whole file found the data cut short.
        const bool atEnd =
            opened->in->eof() || streamTell(opened->in.get()) >= streamLength(opened->in.get());
        failRecording(atEnd ? "truncatedFile" : "corruptFile", path(),
                      std::string(atEnd ? "ends inside its data: " : "could not be decoded: ") +
                          sf_strerror(file));
    }
    if (got < 0) {
        got = 0;
    }
    framesRead += static_cast<unsigned long long>(got);
    if (got == 0 && opened->lengthKnown &&
        framesRead < static_cast<unsigned long long>(opened->info.frames)) {
        failRecording("truncatedFile", path(),
                      "ended after " + std::to_string(framesRead) + " of the " +
                          std::to_string(opened->info.frames) + " frames its header says");
    }
    return static_cast<std::size_t>(got);
}

} // namespace tovanrecording
