#pragma once

#include "RunFigures.hpp"
#include "SampleSource.hpp"

#include <tovanrecording/RecordingReader.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tovanstream {

// The samples of a recording, in order, for the tool to write instead of the tone: every sample
// of the file once, as a double (exact for each sample format), in data of the size asked for
// regardless of the file's frames; empty once the file is played to its end. The file is opened
// by the constructor; a file that cannot be opened or read (missing, corrupt, truncated, of an
// extension this build does not know) is a bravok::BkException "tovan:recording:..." from the
// constructor or from next(), never a shorter stream. Runs on the run's thread only.
class RecordingSource : public SampleSource {
public:
    explicit RecordingSource(const std::string& path);

    const std::vector<double>& next(unsigned int count) override;
    void accepted() override;

    FileFigures figures() const;
    const tovanrecording::RecordingFormat& format() const { return reader->format(); }
    // From now on integer samples are played as fractions of full scale (int16 32767 as about
    // 1.0), for a device that scales float samples to full scale: see PlaybackOptions.
    void playAtFullScale() { atFullScale = true; }

private:
    // Reads the next piece of the file into the samples not yet played; false at its end.
    bool readMore();

    std::unique_ptr<tovanrecording::RecordingReader> reader;
    std::vector<unsigned char> piece; // one read, in the file's sample format
    std::size_t pieceSamples;
    std::vector<double> unplayed; // read from the file; accepted up to front
    std::size_t front = 0;
    std::vector<double> pending; // the front of unplayed, as last handed out
    bool atEnd = false;
    bool atFullScale = false;
    unsigned long long played = 0;
};

} // namespace tovanstream
