// The libsndfile reader on any bytes, as a WAV, FLAC or other sound file in memory: whole
// frames, or a clear error.
#include "ReaderFuzzing.hpp"

#include <tovanrecording/formats/SndfileReader.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        tovanrecording::SndfileReader reader(std::make_unique<std::istringstream>(std::string(
                                                 reinterpret_cast<const char*>(data), size)),
                                             "fuzz.wav");
        readerfuzz::readAll(reader);
    } catch (const bravok::BkException& error) {
        readerfuzz::checkFailure(error);
    }
    return 0;
}
