#pragma once

#include <istream>
#include <optional>
#include <string>

namespace tovanrecording {

// Checks the data chunk of a RIFF or RF64 WAVE file against the file's length, from the file's
// own chunk headers, so that a file cut short is never read as a shorter recording:
//   - a file that ends before its data chunk, or inside a chunk's header or a chunk before the
//     data, is "tovan:recording:truncatedFile";
//   - a data chunk that says more bytes than the file holds after it is
//     "tovan:recording:truncatedFile" (an RF64 file's size comes from its ds64 chunk);
//   - a LIST chunk before the data whose parts do not each lie inside it is
//     "tovan:recording:corruptFile" (libsndfile would never come back from one);
//   - once decoded (decodedFrames given), a data chunk that says 0 bytes, with bytes after it
//     that are not chunks, is "tovan:recording:corruptFile" unless the decoder found frames there
//     itself: a header that was never completed.
// A file that is not RIFF or RF64 WAVE is left alone. At most MOST_CHUNKS chunks are walked, so
// that a file of tiny chunks costs a bounded time. in is left at an unspecified position. Run
// before libsndfile opens the file, and again once it has (with the frames it decoded).
class WavDataCheck {
public:
    static constexpr unsigned long MOST_CHUNKS = 100000;

    static void check(std::istream& in, const std::string& path,
                      std::optional<long long> decodedFrames);
};

} // namespace tovanrecording
