/*
 * Turns sample values into the raw bytes that tests send or compare, and keeps those bytes in
 * files under a temporary folder. Encoding goes value by value through one template, which settles
 * the byte order; the folder's text writer goes through its byte writer, so both store content
 * unaltered. Files last only as long as their folder object.
 */
#include "WireData.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace devicetest {

namespace {

// The host's byte order is probed by looking at the first byte of a 16-bit 1: zero means
// big-endian. Bytes are reversed only when the wanted order differs: int16 -6 lies as fa ff on a
// little-endian host and goes out as ff fa for big-endian.
template <typename T>
void append(Bytes& bytes, double value, bool bigEndian) {
    // Integer formats drop any fraction here, and the value must fit T, since an out-of-range
    // conversion is undefined.
    const T stored = static_cast<T>(value);
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &stored, sizeof(T));
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    const bool hostBig = first == 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes.push_back(raw[bigEndian == hostBig ? i : sizeof(T) - 1 - i]);
    }
}

} // namespace

Bytes packed(const std::vector<double>& values, const std::string& format, bool bigEndian) {
    Bytes bytes;
    for (const double value : values) {
        if (format == "int16") {
            append<std::int16_t>(bytes, value, bigEndian);
        } else if (format == "int32") {
            append<std::int32_t>(bytes, value, bigEndian);
        } else if (format == "float32") {
            append<float>(bytes, value, bigEndian);
        } else {
            // Any other format name, misspelt ones included, ends up here as float64.
            append<double>(bytes, value, bigEndian);
        }
    }
    return bytes;
}

std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

Bytes operator+(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

ScratchFolder::ScratchFolder() {
    // The counter keeps names distinct when two folders are made within the same clock tick.
    static std::atomic<unsigned int> made{0};
    std::ostringstream name;
    name << "tovan-device-test-" << std::chrono::steady_clock::now().time_since_epoch().count()
         << "-" << made++;
    folder = (std::filesystem::temp_directory_path() / name.str()).string();
    std::filesystem::create_directories(folder);
}

ScratchFolder::~ScratchFolder() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string ScratchFolder::path(const std::string& name) const {
    return (std::filesystem::path(folder) / name).string();
}

std::string ScratchFolder::write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path(name);
}

std::string ScratchFolder::write(const std::string& name, const std::string& text) const {
    return write(name, Bytes(text.begin(), text.end()));
}

std::string ScratchFolder::read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace devicetest
