/*
 * Walks the chunks of a RIFF or RF64 WAVE stream up to its data chunk and fails when the file is
 * cut short or its sizes contradict each other. SndfileReader runs it before libsndfile opens the
 * stream, and again afterwards with the decoded frame count, which allows one more test on an
 * empty data chunk. Streams of other kinds return at once without an error. The walk clears the
 * stream's state and moves its position, so the caller has to restore the position it needs.
 */
#include "WavDataCheck.hpp"

#include <tovanrecording/RecordingError.hpp>

#include <cstdint>
#include <cstring>

namespace tovanrecording {

namespace {

using Offset = unsigned long long;

constexpr Offset CHUNK_HEADER_BYTES = 8;
// In an RF64 file this size on the data chunk means that the real 64-bit size stands in the ds64
// chunk.
constexpr std::uint32_t SIZE_IN_DS64 = 0xFFFFFFFFu;

// The id has no terminating zero, and size counts the body alone, without the header or the pad
// byte.
struct ChunkHeader {
    char id[4];
    std::uint32_t size;
};

// Assembled byte by byte, so the host's byte order does not matter: 10 27 00 00 in hex gives
// 10000. The casts come before the shifts because a top byte of 0x80 or more would overflow an
// int.
std::uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint64_t littleEndian64(const unsigned char* bytes) {
    return static_cast<std::uint64_t>(littleEndian32(bytes)) |
           static_cast<std::uint64_t>(littleEndian32(bytes + 4)) << 32;
}

// Reads count bytes at offset; false when the file has fewer there.
bool readAt(std::istream& in, Offset offset, unsigned char* bytes, std::size_t count) {
    // An earlier short read leaves the fail bit set, and seekg would then do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    return in.gcount() == static_cast<std::streamsize>(count);
}

Offset lengthOf(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // A stream that cannot tell its length counts as empty, so the walk then fails as truncated.
    return end < 0 ? 0 : static_cast<Offset>(end);
}

bool isId(const ChunkHeader& header, const char* id) { return std::memcmp(header.id, id, 4) == 0; }

std::string idText(const ChunkHeader& header) {
    std::string text;
    for (const char c : header.id) {
        // Bytes outside printable ASCII become '?', so a damaged id cannot garble the error
        // message.
        text += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return text;
}

// Walks the chunks of one WAVE file, from the first after the file's own header.
class ChunkWalk {
public:
    ChunkWalk(std::istream& in, const std::string& path, Offset length)
        : in(in), path(path), length(length) {}

    // The header of the chunk at offset, which must lie whole inside the file.
    ChunkHeader headerAt(Offset offset) {
        // walked is shared by all three methods, so nested and trailing chunks count against the
        // same bound, and a file made of countless tiny chunks cannot keep the walk going.
        if (++walked > WavDataCheck::MOST_CHUNKS) {
            failRecording("corruptFile", path,
                          "has more than " + std::to_string(WavDataCheck::MOST_CHUNKS) +
                              " chunks before its data");
        }
        unsigned char bytes[CHUNK_HEADER_BYTES];
        // offset may lie one past the end: a last chunk of 5 bytes without its pad byte still
        // advances the walk by 6.
        if (offset >= length) {
            failRecording("truncatedFile", path,
                          "ends at byte " + std::to_string(length) + ", before its data chunk");
        }
        if (!readAt(in, offset, bytes, sizeof bytes)) {
            failRecording("truncatedFile", path,
                          "ends at byte " + std::to_string(length) +
                              ", inside the header of the chunk at byte " + std::to_string(offset));
        }
        ChunkHeader header;
        std::memcpy(header.id, bytes, 4);
        header.size = littleEndian32(bytes + 4);
        return header;
    }

    // True when the bytes from offset to the file's end are whole chunks (the last one may lack
    // its pad byte).
    bool onlyChunksFrom(Offset offset) {
        while (offset < length && walked <= WavDataCheck::MOST_CHUNKS) {
            ++walked;
            unsigned char bytes[CHUNK_HEADER_BYTES];
            if (!readAt(in, offset, bytes, sizeof bytes)) {
                return false;
            }
            const Offset size = littleEndian32(bytes + 4);
            // The header was read whole, so at least eight bytes remain and the unsigned
            // subtraction cannot wrap.
            if (size > length - offset - CHUNK_HEADER_BYTES) {
                return false;
            }
            offset += CHUNK_HEADER_BYTES + size + (size & 1);
        }
        // Reaching the chunk bound before the end gives false. A missing pad byte leaves offset at
        // length + 1, hence >= and not ==.
        return offset >= length;
    }

    // Fails unless the sub-chunks of the LIST chunk whose body is [body, end) each lie whole
    // inside it (the last may lack its pad byte). libsndfile (1.2) loops for ever on a LIST whose
    // sub-chunk says a size near 4 GiB.
    void checkList(Offset body, Offset end) {
        constexpr Offset LIST_TYPE_BYTES = 4;
        // The body starts with a four-byte list type, and the sub-chunks follow it. A LIST of four
        // bytes or fewer skips the loop.
        for (Offset at = body + LIST_TYPE_BYTES; at < end;) {
            if (++walked > WavDataCheck::MOST_CHUNKS) {
                failRecording("corruptFile", path,
                              "has more than " + std::to_string(WavDataCheck::MOST_CHUNKS) +
                                  " chunks before its data");
            }
            unsigned char bytes[CHUNK_HEADER_BYTES];
            // The room is tested first, so a header is not read from bytes beyond the LIST.
            const bool whole =
                end - at >= CHUNK_HEADER_BYTES && readAt(in, at, bytes, sizeof bytes);
            const Offset size = whole ? littleEndian32(bytes + 4) : 0;
            if (!whole || size > end - at - CHUNK_HEADER_BYTES) {
                failRecording("corruptFile", path,
                              "has a LIST chunk whose part at byte " + std::to_string(at) +
                                  " runs past the chunk's end at byte " + std::to_string(end));
            }
            at += CHUNK_HEADER_BYTES + size + (size & 1);
        }
    }

    std::istream& in;
    const std::string& path;
    const Offset length;
    unsigned long walked = 0;
};

} // namespace

void WavDataCheck::check(std::istream& in, const std::string& path,
                         std::optional<long long> decodedFrames) {
    unsigned char riff[12];
    // Anything without the WAVE mark, such as FLAC or a file under 12 bytes, is left for
    // libsndfile to judge.
    if (!readAt(in, 0, riff, sizeof riff) || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return;
    }
    const bool rf64 = std::memcmp(riff, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(riff, "RIFF", 4) != 0) {
        return;
    }
    const Offset length = lengthOf(in);
    ChunkWalk walk(in, path, length);
    Offset ds64DataSize = 0;
    bool sawDs64 = false;
    // Has no end condition: it leaves by the return at the data chunk or by a failure. Each turn
    // advances by at least eight bytes.
    for (Offset offset = sizeof riff;;) {
        const ChunkHeader header = walk.headerAt(offset);
        const Offset body = offset + CHUNK_HEADER_BYTES;
        // headerAt has read the whole header, so body is not past length and this cannot wrap.
        const Offset after = length - body;
        if (rf64 && isId(header, "ds64")) {
            unsigned char sizes[16];
            if (header.size < sizeof sizes || !readAt(in, body, sizes, sizeof sizes)) {
                failRecording("corruptFile", path, "has a ds64 chunk too short for its sizes");
            }
            // The first eight bytes hold the size of the whole RIFF; the data size is the second
            // value.
            ds64DataSize = littleEndian64(sizes + 8);
            sawDs64 = true;
        }
        if (isId(header, "data")) {
            // In a plain RIFF file the same size is taken literally, as one byte short of 4 GiB.
            const bool sizeInDs64 = rf64 && header.size == SIZE_IN_DS64;
            if (sizeInDs64 && !sawDs64) {
                failRecording("corruptFile", path, "has no ds64 chunk before its data chunk");
            }
            const Offset size = sizeInDs64 ? ds64DataSize : header.size;
            if (size > after) {
                failRecording("truncatedFile", path,
                              "holds less data than its header says: its data chunk says " +
                                  std::to_string(size) + " bytes, and " + std::to_string(after) +
                                  " follow");
            }
            // Runs only once the decoder has reported zero frames. A truly empty recording may
            // still carry whole chunks after its data, which onlyChunksFrom accepts; leftover
            // samples do not normally parse as chunks. It comes last because it reads the file.
            if (size == 0 && after > 1 && decodedFrames && *decodedFrames == 0 &&
                !walk.onlyChunksFrom(body)) {
                failRecording("corruptFile", path,
                              "has a data chunk that says it is empty, yet " +
                                  std::to_string(after) +
                                  " bytes that are no chunk follow it: its header was never "
                                  "completed");
            }
            return;
        }
        if (header.size > after) {
            failRecording("truncatedFile", path,
                          "ends inside its '" + idText(header) + "' chunk at byte " +
                              std::to_string(offset) + ", before its data chunk");
        }
        // Follows the size check, so the LIST is known to end inside the file before its parts are
        // walked.
        if (isId(header, "LIST")) {
            walk.checkList(body, body + header.size);
        }
        // Chunks start at even offsets: a body of 16 bytes at 20 leads to 36, and one of 5 bytes
        // at 20 leads to 26.
        offset = body + header.size + (header.size & 1);
    }
}

} // namespace tovanrecording
