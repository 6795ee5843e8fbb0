#include "WavFormatChunk.hpp"

#include "FilePaths.hpp"

#include <tovanrecording/RecordingError.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace tovanrecording {

namespace {

constexpr std::size_t CHUNK_HEADER = 8;
constexpr std::uint32_t EXTENSIBLE_SIZE = 40;
constexpr std::uint32_t PLAIN_SIZE = 16;
// A format tag other than PCM takes the size of its extension after the plain fields, 0 here.
constexpr std::uint32_t NON_PCM_SIZE = 18;
constexpr std::uint16_t EXTENSIBLE = 0xFFFE;
// libsndfile's header: the RIFF header, a JUNK chunk of 24 bytes, then the 'fmt ' chunk.
constexpr std::size_t MOST_HEADER_BYTES = 512;
// The tail of the sub-format GUID shared by every format tag (KSDATAFORMAT_SUBTYPE_...).
constexpr unsigned char GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint32_t read32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t read16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void write32(unsigned char* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The offset of the 'fmt ' chunk within header, or 0 when it is not there whole.
std::size_t fmtOffset(const unsigned char* header, std::size_t size) {
    for (std::size_t at = 12; at + CHUNK_HEADER <= size;) {
        const std::uint32_t chunkSize = read32(header + at + 4);
        if (std::memcmp(header + at, "fmt ", 4) == 0) {
            return at + CHUNK_HEADER + chunkSize <= size ? at : 0;
        }
        if (std::memcmp(header + at, "data", 4) == 0 || chunkSize > size) {
            return 0;
        }
        at += CHUNK_HEADER + chunkSize + (chunkSize & 1);
    }
    return 0;
}

} // namespace

void WavFormatChunk::toPlain(const std::string& path) {
    std::fstream file(fileSystemPath(path), std::ios::in | std::ios::out | std::ios::binary);
    std::array<unsigned char, MOST_HEADER_BYTES> header{};
    file.read(reinterpret_cast<char*>(header.data()), header.size());
    const std::size_t size = static_cast<std::size_t>(file.gcount());
    file.clear();
    if (!file.is_open() || size < 12) {
        failRecording("couldNotWrite", path, "could not be read back to complete its header");
    }
    if (std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "WAVE", 4)) {
        return;
    }
    const std::size_t at = fmtOffset(header.data(), size);
    unsigned char* const fmt = header.data() + at;
    if (at == 0 || read32(fmt + 4) != EXTENSIBLE_SIZE || read16(fmt + 8) != EXTENSIBLE ||
        std::memcmp(fmt + CHUNK_HEADER + 26, GUID_TAIL, sizeof GUID_TAIL) != 0) {
        return;
    }
    const std::uint16_t tag = read16(fmt + CHUNK_HEADER + 24);
    if (tag != 1 && tag != 3) {
        return;
    }
    // format tag, channels, rate, bytes per second, block align and bits stay where they are;
    // a float's extension size stays 0, as readers such as sox expect it there.
    const std::uint32_t fmtSize = tag == 1 ? PLAIN_SIZE : NON_PCM_SIZE;
    unsigned char plain[CHUNK_HEADER + EXTENSIBLE_SIZE] = {};
    std::memcpy(plain, fmt, CHUNK_HEADER + PLAIN_SIZE);
    write32(plain + 4, fmtSize);
    plain[8] = static_cast<unsigned char>(tag);
    plain[9] = 0;
    unsigned char* const junk = plain + CHUNK_HEADER + fmtSize;
    std::memcpy(junk, "JUNK", 4);
    write32(junk + 4, EXTENSIBLE_SIZE - fmtSize - CHUNK_HEADER);
    file.seekp(static_cast<std::streamoff>(at), std::ios::beg);
    file.write(reinterpret_cast<const char*>(plain), sizeof plain);
    file.close();
    if (!file) {
        failRecording("couldNotWrite", path, "failed while completing its header");
    }
}

} // namespace tovanrecording
