#pragma once

#include <cstddef>

namespace tovansamples::framing {

// Memory that a receive may fill: size bytes at data. A decoder gives several when one receive
// is to spread over several buffers, each filled before the next.
struct ByteRoom {
    unsigned char* data = nullptr;
    std::size_t size = 0;
};

} // namespace tovansamples::framing
