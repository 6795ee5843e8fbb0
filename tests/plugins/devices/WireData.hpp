#pragma once

#include <string>
#include <vector>

namespace devicetest {

using Bytes = std::vector<unsigned char>;

// Samples as a peer puts them on the wire: each value in the format ("int16", "int32",
// "float32", "float64"), in the byte order given. Written here, apart from the devices' code.
Bytes packed(const std::vector<double>& values, const std::string& format, bool bigEndian);
std::string hexOf(const Bytes& bytes);
Bytes operator+(Bytes first, const Bytes& second);

// A folder of its own for a test's data files, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes the file and returns its path.
    std::string write(const std::string& name, const Bytes& bytes) const;
    std::string write(const std::string& name, const std::string& text) const;
    std::string path(const std::string& name) const;
    std::string read(const std::string& name) const;

private:
    std::string folder;
};

} // namespace devicetest
