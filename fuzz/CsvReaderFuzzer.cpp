// The CSV reader on any bytes: whole rows of numbers, or a clear error.
#include "ReaderFuzzing.hpp"

#include <tovanrecording/formats/CsvReader.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        tovanrecording::CsvReader reader(std::make_unique<std::istringstream>(std::string(
                                             reinterpret_cast<const char*>(data), size)),
                                         "fuzz.csv");
        readerfuzz::readAll(reader);
    } catch (const bravok::BkException& error) {
        readerfuzz::checkFailure(error);
    }
    return 0;
}
