#pragma once

#include <tovanrecording/RecordingWriter.hpp>

#include <fstream>
#include <string>

namespace tovanrecording {

// Writes a CSV recording: a header row naming the channels ("channel1,channel2"), then one line
// per frame, one column per channel, each number with 17 significant digits in the C locale's
// form whatever the process's locale, so that it reads back as the same double.
class CsvWriter : public RecordingWriter {
public:
    CsvWriter(std::string path, const RecordingFormat& format);
    ~CsvWriter() override;

protected:
    void writeFrames(const void* samples, std::size_t frames) override;
    void close() override;

private:
    void check(const char* doing);

    std::ofstream out;
    std::string text;
};

} // namespace tovanrecording
