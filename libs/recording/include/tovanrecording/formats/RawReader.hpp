#pragma once

#include <tovanrecording/RecordingReader.hpp>
#include <tovanrecording/formats/RawSidecar.hpp>

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace tovanrecording {

// Reads a raw recording as its sidecar describes it. The data must be whole frames
// ("tovan:recording:truncatedFile" otherwise), and exactly as many samples as the sidecar says
// when it says ("tovan:recording:truncatedFile" for fewer, "tovan:recording:corruptFile" for
// more).
class RawReader : public RecordingReader {
public:
    // data: the raw file, seekable, from its start; path names it in errors.
    RawReader(std::unique_ptr<std::istream> data, const RawSidecar& sidecar, std::string path);

protected:
    std::size_t readFrames(void* samples, std::size_t frames) override;

private:
    void checkSize();

    std::unique_ptr<std::istream> data;
    bool swapBytes;
    unsigned long long framesLeft = 0;
};

} // namespace tovanrecording
