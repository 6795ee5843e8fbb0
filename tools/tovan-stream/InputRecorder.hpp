#pragma once

#include "RunFigures.hpp"
#include "SampleObserver.hpp"

#include <tovanrecording/RecordingFormat.hpp>
#include <tovanrecording/RecordingWriter.hpp>
#include <tovanrecording/formats/CsvWriter.hpp>

#include <map>
#include <memory>
#include <string>

namespace tovanstream {

// Records the samples read to a file, in the format that its extension names (see
// tovanrecording/Recordings.hpp), exactly those samples and in their order: the values as the
// converter gave them (the frames converter: the device's own element type), converted only
// where the recording's sample format differs, exactly wherever it is wider. The file is made
// by begin(), once the device has said what its samples are:
//   sample format  the device's SampleFormat (float64, float32, int32, int16), else float64
//   sample rate    the device's SampleRate (a number above 0), else 48000
//   channels       the device's Channels (a whole number from 1), else 1
// each taken from the device's custom properties, else from the options given to its init.
// A format the file cannot hold exactly (FLAC of float or int32 samples) goes to the nearest
// encoding the file type offers (FLAC 24-bit PCM, see tovanrecording::SndfileWriter), which
// finish() names. A bad extension or a file that cannot be made is a bravok::BkException
// "tovan:recording:..." from begin(), before the run opens the channel, and so is a sample bound
// that would end the recording inside a frame
// ("tovan:stream:samplesNotWholeFrames"). Runs on the run's thread only.
class InputRecorder : public SampleObserver {
public:
    using Properties = std::map<std::string, std::string>;

    static constexpr double DEFAULT_SAMPLE_RATE = 48000.0;

    // sampleBound: the run's --samples (0: none), which must be whole frames of the recording.
    // path "-": to standard output, as a recording of the type streamType ("csv" or "raw").
    InputRecorder(std::string path, Properties options, unsigned long long sampleBound = 0,
                  tovanrecording::CsvLayout layout = {}, std::string streamType = "");

    // The recording's format for a device with these custom properties and options.
    static tovanrecording::RecordingFormat formatFor(const Properties& deviceProperties,
                                                     const Properties& options);

    void begin(const Properties& deviceProperties) override;
    void observe(const SampleView& samples) override;
    // Also keeps the buffer's gap in the recording, and the first buffer's time as the
    // recording's start (on the system clock; a monotonic time is taken across to it; a device's
    // own clock or none leaves the time the file was made).
    void observeDescribed(const SampleView& samples,
                          const tovandevkit::SampleDescription* description) override;
    // Writes the samples that the file's format held back, once they have waited their time
    // (see tovanrecording::SndfileWriter), so that a device gone quiet is recorded all the same.
    void keepUp() override;
    // Completes the file (its errors are thrown) and says what went to it.
    FileFigures finish();

private:
    const std::string path;
    const Properties options;
    const unsigned long long sampleBound;
    const tovanrecording::CsvLayout layout;
    const std::string streamType;
    std::unique_ptr<tovanrecording::RecordingWriter> writer;
};

} // namespace tovanstream
