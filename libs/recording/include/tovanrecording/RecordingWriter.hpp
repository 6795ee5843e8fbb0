#pragma once

#include <tovanrecording/RecordingFormat.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovanrecording {

// Samples lost right before the sample at atSample (counted from 0, every channel's) of a
// recording: lostSamples of them, or an unknown number.
struct RecordingGap {
    unsigned long long atSample = 0;
    std::optional<unsigned long long> lostSamples;
};

// The gaps of a recording: every one counted, the first MOST_LISTED of them listed, so that a
// stream of endless gaps costs a bounded memory and sidecar.
struct RecordingGaps {
    static constexpr std::size_t MOST_LISTED = 1000;

    std::vector<RecordingGap> listed;
    unsigned long long count = 0;
    unsigned long long lostSamples = 0; // of the gaps that say how many
    unsigned long long ofUnknownSize = 0;

    void add(const RecordingGap& gap);
};

// Writes a recording: the samples given to write(), in order, converted to the recording's
// sample format (see convertSamples), each exactly when the formats agree. Samples go to the
// file in whole frames; the samples of an unfinished frame wait for the rest of it. One writer
// per file; not shared between threads. Every failure is a bravok::BkException
// "tovan:recording:<condition>" that names the file.
class RecordingWriter {
public:
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;
    // Closes a recording that was not finished, dropping any error: call finish() to know that
    // the file is complete.
    virtual ~RecordingWriter() = default;

    const RecordingFormat& format() const { return recordingFormat; }
    const std::string& path() const { return filePath; }
    // How a sound file holds the samples, for a person: "WAV 16-bit PCM", "FLAC 24-bit PCM";
    // where that is not format().sampleFormat exactly, also how the samples were changed ("FLAC
    // 24-bit PCM, float scaled so that 1.0 is full scale"). Empty for a CSV or raw recording,
    // which holds the sample format itself (as text, or as its little-endian bytes).
    virtual std::string encoding() const = 0;
    // The file holds every sample exactly as written in format().sampleFormat.
    virtual bool holdsExactly() const { return true; }

    // Appends count samples of the given format.
    void write(const void* samples, std::size_t count, SampleFormat samplesFormat);
    // Completes and closes the file. Throws "tovan:recording:partialFrame" when samples of an
    // unfinished frame are left (the file is complete without them), or the error of the
    // format's own completion. Only the first call does anything.
    void finish();
    // Writes what a format holds back in memory once it has waited its time, so that a writer
    // that gets no more samples for a while (a quiet device) still has them in the file within
    // that time; call it now and then between writes. Formats that write at once do nothing.
    virtual void writeDue() {}
    // The samples that went to the file so far.
    unsigned long long samplesWritten() const { return written; }
    // Samples were lost right before the next sample written (lostSamples of them; empty: an
    // unknown number). Kept where the format can (raw: its sidecar), counted always.
    void markGap(std::optional<unsigned long long> lostSamples);
    const RecordingGaps& gaps() const { return recordingGaps; }
    // When the first sample was taken, in nanoseconds since 1970-01-01T00:00:00Z, once it is
    // known (the first buffer's time): before the first sample only, later calls are ignored.
    void setStartTime(long long nanoseconds);

protected:
    RecordingWriter(std::string path, const RecordingFormat& format);

    // The hooks: whole frames of samples in format().sampleFormat, and the file's completion.
    // A derived class calls close() from its destructor when finish() did not run, dropping
    // errors (isFinished() tells).
    virtual void writeFrames(const void* samples, std::size_t frames) = 0;
    virtual void close() = 0;
    // The start time in format() changed; a format that keeps it says so now.
    virtual void startTimeChanged() {}
    bool isFinished() const { return finished; }

private:
    void writeWholeFrames(const unsigned char* bytes, std::size_t frames);

    std::string filePath;
    RecordingFormat recordingFormat;
    std::size_t frameBytes;
    // Samples in the file's format: an unfinished frame, and the conversion's scratch space.
    std::vector<unsigned char> partialFrame;
    std::vector<unsigned char> converted;
    unsigned long long written = 0;
    RecordingGaps recordingGaps;
    bool finished = false;
};

} // namespace tovanrecording
