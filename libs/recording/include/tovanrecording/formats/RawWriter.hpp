#pragma once

#include <tovanrecording/RecordingWriter.hpp>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace tovanrecording {

// Writes a raw recording: the samples as little-endian binary, and its sidecar, written when
// the recording is created (so a recording cut short is still described), when its start time
// becomes known, and again, with the number of samples and the gaps, when it is finished. A write
// that fails names the system's reason.
class RawWriter : public RecordingWriter {
public:
    RawWriter(std::string path, const RecordingFormat& format);
    // To a stream that stays the caller's (standard output), with no sidecar; name stands for
    // it in messages.
    RawWriter(std::ostream& stream, std::string name, const RecordingFormat& format);
    ~RawWriter() override;

    std::string encoding() const override { return ""; }

protected:
    void writeFrames(const void* samples, std::size_t frames) override;
    void close() override;
    void startTimeChanged() override;

private:
    void writeSidecar(bool withCount);
    void check(const char* doing);

    std::ofstream file;
    std::ostream* out;
    const bool hasSidecar;
    std::vector<unsigned char> swapped;
};

} // namespace tovanrecording
