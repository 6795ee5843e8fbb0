#pragma once

#include <tovanrecording/RecordingWriter.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace tovanrecording {

// Writes a raw recording: the samples as little-endian binary, and its sidecar, written when
// the recording is created (so a recording cut short is still described), when its start time
// becomes known, and again, with the number of samples and the gaps, when it is finished.
class RawWriter : public RecordingWriter {
public:
    RawWriter(std::string path, const RecordingFormat& format);
    ~RawWriter() override;

protected:
    void writeFrames(const void* samples, std::size_t frames) override;
    void close() override;
    void startTimeChanged() override;

private:
    void writeSidecar(bool withCount);

    std::ofstream out;
    std::vector<unsigned char> swapped;
};

} // namespace tovanrecording
