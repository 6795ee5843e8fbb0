/*
 * Chooses the reader or writer class for a recording from its file extension, and reports what
 * cannot be a recording through failRecording. Opening checks the path, hands the opened stream to
 * the reader, and for .raw also reads the sidecar that describes the data. Creating by path checks
 * for special files and an unfit layout before the writer is constructed, so a refusal leaves
 * nothing behind. The stream overload has no path to check and serves CSV and raw alone. Which
 * types exist depends on whether the build has libsndfile.
 */
#include "FilePaths.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/Recordings.hpp>
#include <tovanrecording/formats/CsvReader.hpp>
#include <tovanrecording/formats/CsvWriter.hpp>
#include <tovanrecording/formats/RawReader.hpp>
#include <tovanrecording/formats/RawSidecar.hpp>
#include <tovanrecording/formats/RawWriter.hpp>
#if TOVAN_RECORDING_HAS_SNDFILE
#include <tovanrecording/formats/SndfileReader.hpp>
#include <tovanrecording/formats/SndfileWriter.hpp>
#endif

#include <cctype>
#include <fstream>
#include <system_error>

namespace tovanrecording {

namespace {

// WAV and FLAC stay declared in a build without libsndfile, so the switches below compile either
// way; fileTypeOf does not return them there.
enum class FileType { CSV, RAW, WAV, FLAC };

// Compares lower-case names with their dot, as lowerExtensionOf must give them. An unknown
// extension ends in failRecording with no return after it, so that call must not come back.
FileType fileTypeOf(const std::string& path) {
    const std::string extension = lowerExtensionOf(path);
    if (extension == ".csv") {
        return FileType::CSV;
    }
    if (extension == ".raw") {
        return FileType::RAW;
    }
#if TOVAN_RECORDING_HAS_SNDFILE
    if (extension == ".wav") {
        return FileType::WAV;
    }
    if (extension == ".flac") {
        return FileType::FLAC;
    }
#endif
    // The list comes from recordingExtensions, so the message follows the build: without
    // libsndfile it reads ".csv, .raw". The first entry finds known empty and gets no comma.
    std::string known;
    for (const std::string& each : recordingExtensions()) {
        known += (known.empty() ? "" : ", ") + each;
    }
    failRecording(
        "unsupportedFormat", path,
        "has " + (extension.empty() ? std::string("no extension") : "the extension " + extension) +
            ", and this build records only " + known);
}

// A FIFO, a device or a socket would block in open() until a peer comes, or never end: a
// recording is a regular file (or a link to one), which the stat here tells without opening it.
void refuseSpecialFile(const char* condition, const std::string& path, const std::string& namedPath,
                       const char* what) {
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(fileSystemPath(path), error);
    // A missing path has to pass, because createRecording asks before the file exists. Folders
    // pass too: openFile has refused them by then, and on creation they are left to the writer.
    if (error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status) ||
        std::filesystem::is_directory(status)) {
        return;
    }
    const char* const kind = std::filesystem::is_fifo(status)             ? "a FIFO (named pipe)"
                             : std::filesystem::is_character_file(status) ? "a character device"
                             : std::filesystem::is_block_file(status)     ? "a block device"
                             : std::filesystem::is_socket(status)         ? "a socket"
                                                                          : "not a regular file";
    failRecording(condition, namedPath,
                  std::string("cannot be used: ") + what + " '" + path + "' is " + kind +
                      ", and a recording is a regular file");
}

// Opens path to read, or fails with why: a missing file, a folder, or what the system says.
std::unique_ptr<std::istream> openFile(const std::string& path, const std::string& namedPath,
                                       const char* what) {
    std::error_code error;
    const std::filesystem::path systemPath = fileSystemPath(path);
    if (!std::filesystem::exists(systemPath, error)) {
        failRecording("couldNotOpen", namedPath,
                      std::string("cannot be read: ") + what + " '" + path + "' does not exist");
    }
    // Linux lets a folder be opened for reading and fails only at the first read, so it is refused
    // by name here.
    if (std::filesystem::is_directory(systemPath, error)) {
        failRecording("couldNotOpen", namedPath,
                      std::string("cannot be read: ") + what + " '" + path + "' is a folder");
    }
    refuseSpecialFile("couldNotOpen", path, namedPath, what);
    // Binary mode keeps Windows from translating line ends inside sample data.
    auto file = std::make_unique<std::ifstream>(systemPath, std::ios::binary);
    if (!*file) {
        failRecording("couldNotOpen", namedPath,
                      std::string("cannot be read: ") + what + " '" + path +
                          "' could not be opened");
    }
    return file;
}

std::unique_ptr<RecordingReader> openRaw(const std::string& path) {
    // The data file is opened first, so when both files are missing the message is about the data
    // and not the sidecar.
    std::unique_ptr<std::istream> data = openFile(path, path, "the file");
    const std::string sidecarPath = RawSidecar::pathFor(path);
    const std::unique_ptr<std::istream> sidecarFile = openFile(sidecarPath, path, "its sidecar");
    // One byte past the bound tells a sidecar that is too large without reading the rest of it.
    std::string text(RawSidecar::LARGEST_TEXT + 1, '\0');
    sidecarFile->read(text.data(), static_cast<std::streamsize>(text.size()));
    // A sidecar shorter than the buffer sets eof and fail, which is the normal case; bad alone
    // means that the read itself broke.
    if (sidecarFile->bad()) {
        failRecording("couldNotOpen", path,
                      "has a sidecar '" + sidecarPath + "' that cannot be read");
    }
    // Drops the unused zero bytes: a sidecar of 200 bytes leaves a text of 200 characters for
    // parse.
    text.resize(static_cast<std::size_t>(sidecarFile->gcount()));
    return std::make_unique<RawReader>(std::move(data), RawSidecar::parse(text, path), path);
}

// A time column and channel names are CSV's alone.
void refuseLayout(const std::string& path, const CsvLayout& layout) {
    if (layout.timeColumn || !layout.channelNames.empty()) {
        failRecording("badFormat", path,
                      "is not CSV, so it holds no time column and no channel names");
    }
}

} // namespace

std::unique_ptr<RecordingReader> openRecording(const std::string& path) {
    switch (fileTypeOf(path)) {
    case FileType::CSV:
        return std::make_unique<CsvReader>(openFile(path, path, "the file"), path);
    case FileType::RAW:
        return openRaw(path);
    // One reader serves both: libsndfile tells the container from the file's content, so the
    // extension picks the reader and not the decoding.
    case FileType::WAV:
    case FileType::FLAC:
#if TOVAN_RECORDING_HAS_SNDFILE
        return std::make_unique<SndfileReader>(openFile(path, path, "the file"), path);
#else
        break;
#endif
    }
    failRecording("unsupportedFormat", path, "is of a type this build does not read");
}

std::unique_ptr<RecordingWriter> createRecording(const std::string& path,
                                                 const RecordingFormat& format,
                                                 const CsvLayout& layout, FormatFit fit) {
    const FileType type = fileTypeOf(path);
    refuseSpecialFile("couldNotCreate", path, path, "the file");
    if (type == FileType::RAW) {
        // A raw recording is two files, so both paths are checked before the writer is
        // constructed. The error still names the recording, with the sidecar's path in its text.
        refuseSpecialFile("couldNotCreate", RawSidecar::pathFor(path), path, "its sidecar");
    }
    if (type != FileType::CSV) {
        refuseLayout(path, layout);
    }
    switch (type) {
    case FileType::CSV:
        return std::make_unique<CsvWriter>(path, format, layout);
    case FileType::RAW:
        return std::make_unique<RawWriter>(path, format);
    case FileType::WAV:
    case FileType::FLAC:
#if TOVAN_RECORDING_HAS_SNDFILE
        // fit matters to FLAC alone, which has no encoding for every sample format; the WAV
        // encodings cover all four, so the writer ignores it there.
        return std::make_unique<SndfileWriter>(path, format,
                                               fileTypeOf(path) == FileType::WAV
                                                   ? SndfileWriter::Container::WAV
                                                   : SndfileWriter::Container::FLAC,
                                               fit);
#else
        (void)fit;
        break;
#endif
    }
    failRecording("unsupportedFormat", path, "is of a type this build does not write");
}

std::unique_ptr<RecordingWriter> createRecording(std::ostream& stream, const std::string& name,
                                                 const std::string& extension,
                                                 const RecordingFormat& format,
                                                 const CsvLayout& layout) {
    // A lower-case copy is compared, while the message below keeps the caller's spelling, such as
    // ".WAV".
    std::string lower = extension;
    for (char& c : lower) {
        // tolower is undefined for a negative char, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == ".csv") {
        return std::make_unique<CsvWriter>(stream, name, format, layout);
    }
    // Comes after the CSV branch and before the type is known to be supported: ".wav" with channel
    // names fails with badFormat, and without them with unsupportedFormat.
    refuseLayout(name, layout);
    if (lower == ".raw") {
        return std::make_unique<RawWriter>(stream, name, format);
    }
    failRecording("unsupportedFormat", name,
                  "cannot be written as " + extension + ": only .csv and .raw go to a stream");
}

// Must name the same extensions that fileTypeOf accepts under the same condition, since its error
// message is built from this list.
std::vector<std::string> recordingExtensions() {
#if TOVAN_RECORDING_HAS_SNDFILE
    return {".wav", ".flac", ".csv", ".raw"};
#else
    return {".csv", ".raw"};
#endif
}

} // namespace tovanrecording
