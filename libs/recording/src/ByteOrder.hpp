#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovanrecording {

inline bool isLittleEndianHost() {
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Reverses the bytes of each of count samples of sampleBytes bytes, in place.
inline void swapSampleBytes(unsigned char* bytes, std::size_t count, std::size_t sampleBytes) {
    for (std::size_t i = 0; i < count; ++i) {
        std::reverse(bytes + i * sampleBytes, bytes + (i + 1) * sampleBytes);
    }
}

} // namespace tovanrecording
