// The raw reader on any sidecar and data: the input is the sidecar's text up to its first NUL
// byte, then the raw data. It reads exactly the samples the data holds, or fails clearly.
#include "ReaderFuzzing.hpp"

#include <tovanrecording/formats/RawReader.hpp>
#include <tovanrecording/formats/RawSidecar.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string sidecar = input.substr(0, split);
    const std::string raw = split == std::string::npos ? "" : input.substr(split + 1);
    try {
        const tovanrecording::RawSidecar parsed =
            tovanrecording::RawSidecar::parse(sidecar, "fuzz.raw");
        tovanrecording::RawReader reader(std::make_unique<std::istringstream>(raw), parsed,
                                         "fuzz.raw");
        const unsigned long long total = readerfuzz::readAll(reader);
        if (total * tovanrecording::sampleSize(reader.format().sampleFormat) != raw.size()) {
            readerfuzz::broken("a raw file read short", std::to_string(total));
        }
    } catch (const bravok::BkException& error) {
        readerfuzz::checkFailure(error);
    }
    return 0;
}
