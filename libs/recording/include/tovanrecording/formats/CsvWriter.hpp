#pragma once

#include <tovanrecording/RecordingWriter.hpp>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace tovanrecording {

// The columns of a CSV recording besides the samples.
struct CsvLayout {
    // A first column "time": the seconds from the first frame to each frame, by the sample
    // rate (which must then be above 0): exact where a few decimals hold it (1/8000 s is
    // 0.000125), else to a hundredth of a frame's time.
    bool timeColumn = false;
    // The header's names of the channels, in order; empty: "channel1", "channel2", ... Each
    // name must be a field as the CSV reader splits a line: no comma, quote or line break, and
    // not a number (which would make the header a row of samples).
    std::vector<std::string> channelNames;
};

// Writes a CSV recording: a header row naming the channels ("channel1,channel2"), then one line
// per frame, one column per channel, each number with 17 significant digits in the C locale's
// form whatever the process's locale, so that it reads back as the same double. A write that
// fails names the system's reason ("No space left on device").
class CsvWriter : public RecordingWriter {
public:
    CsvWriter(std::string path, const RecordingFormat& format, const CsvLayout& layout = {});
    // To a stream that stays the caller's (standard output); name stands for it in messages.
    CsvWriter(std::ostream& stream, std::string name, const RecordingFormat& format,
              const CsvLayout& layout = {});
    ~CsvWriter() override;

    std::string encoding() const override { return ""; }

protected:
    void writeFrames(const void* samples, std::size_t frames) override;
    void close() override;

private:
    void writeHeader(const CsvLayout& layout);
    void appendTime(unsigned long long frame);
    void check(const char* doing);

    std::ofstream file;
    std::ostream* out;
    bool timeColumn = false;
    int timeDecimals = 0;
    unsigned long long frames = 0;
    std::string text;
};

} // namespace tovanrecording
