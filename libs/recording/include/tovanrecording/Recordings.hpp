#pragma once

#include <tovanrecording/RecordingFormat.hpp>
#include <tovanrecording/RecordingReader.hpp>
#include <tovanrecording/RecordingWriter.hpp>
#include <tovanrecording/formats/CsvWriter.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tovanrecording {

// The recordings this build reads and writes, chosen by the file's extension (any case):
//   .wav   WAV through libsndfile: float64 as 64-bit float, float32 as 32-bit float, int32 and
//          int16 as 32- and 16-bit PCM, so each replays exactly as written.
//   .flac  FLAC through libsndfile: int16 samples as 16-bit PCM when writing, and with
//          FormatFit::NEAREST the others as 24-bit PCM (see SndfileWriter); a 16-bit file reads
//          as int16, a 24-bit one as int32 (scaled by 256, libsndfile's full scale).
//   .csv   text: one sample a line, or one column per channel under a header row naming the
//          channels; written with 17 significant digits, so that every double reads back exactly.
//          Reads as float64; holds no sample rate and no start time.
//   .raw   the samples as little-endian binary, with a JSON sidecar beside it of the same name
//          ending in .json that gives the sample format, rate, channel count, start time and, once
//          finished, the number of samples.
// Without libsndfile (a build where it was not found) .wav and .flac are
// "tovan:recording:unsupportedFormat".

// Opens a recording to read. Throws "tovan:recording:unsupportedFormat" (extension),
// "tovan:recording:couldNotOpen", "tovan:recording:corruptFile", "tovan:recording:truncatedFile"
// or "tovan:recording:badSidecar", each naming the path and the reason.
std::unique_ptr<RecordingReader> openRecording(const std::string& path);

// Creates (or replaces) a recording to write. format.sampleRate must be above 0 (for WAV and
// FLAC a whole number); a missing start time is taken as now. Throws
// "tovan:recording:unsupportedFormat" (extension, or a format the file type cannot hold
// exactly, unless fit is FormatFit::NEAREST), "tovan:recording:badFormat" or
// "tovan:recording:couldNotCreate". layout is for CSV only: a CSV recording is written so, any
// other refuses a layout but the default with "tovan:recording:badFormat".
std::unique_ptr<RecordingWriter> createRecording(const std::string& path,
                                                 const RecordingFormat& format,
                                                 const CsvLayout& layout = CsvLayout(),
                                                 FormatFit fit = FormatFit::EXACT);

// A recording written to a stream that stays the caller's, such as standard output: extension
// ".csv" or ".raw" (a raw one without its sidecar), the type of file it would be; name stands
// for the stream in messages. Other extensions, which need to seek in a file, are
// "tovan:recording:unsupportedFormat".
std::unique_ptr<RecordingWriter> createRecording(std::ostream& stream, const std::string& name,
                                                 const std::string& extension,
                                                 const RecordingFormat& format,
                                                 const CsvLayout& layout = CsvLayout());

// The extensions this build knows, with their dot: ".csv", ".raw" and, with libsndfile, ".wav",
// ".flac".
std::vector<std::string> recordingExtensions();

} // namespace tovanrecording
