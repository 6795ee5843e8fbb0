#pragma once

#include "FileSettings.hpp"
#include "Pace.hpp"

#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/SampleBuffer.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSource.hpp>
#include <tovanplugin/device/IPolledInput.hpp>
#include <tovanrecording/RecordingReader.hpp>

#include <memory>
#include <mutex>

namespace tovansamples {

// The file device's input side: replays a recording in buffers of BufferSize samples (rounded
// down to whole frames, at least one frame) of the file's sample format, each available once the
// clock has reached its last sample (Pace=realtime) or at once (Pace=fast). It reads one buffer
// ahead, so the end of the file is known when the last buffer goes out, which says so (its
// end-of-stream flag); every buffer says the file's channel count and frame rate (the SampleRate
// option's when the file has none) and, when the file says when it began, its time on the system
// clock. A file that fails to read past its first buffer ends the replay with an error message
// event after the samples read before, and the last of them is not flagged end of stream (a
// failed read is never a clean end). It is done once its reader has come back after the last
// buffer. Threads and lock as the signal device's input: the polled operations on the pump's (or
// the client's) thread, begin() and end() on the client's thread while no pump runs.
class FileInput : public tovanplugin::device::IDataSource,
                  public tovanplugin::device::IPolledInput {
public:
    explicit FileInput(tovanplugin::channel::IControl& control);

    // Starts replaying reader, or, with none, serves no input and is done at once. Reads the
    // first buffer: a failure to read it is thrown.
    void begin(const FileSettings& settings,
               std::unique_ptr<tovanrecording::RecordingReader> reader);
    // Stops replaying; returns the samples delivered since begin().
    unsigned long long end();

    bool isDeviceDone() override;
    tovanplugin::device::IPolledInput* getPolledInput() override;
    double getPollInterval() override;
    bool isDataAvailable() override;
    // Sends a message "tovan:file:replayDone" with the last buffer, or, when the file fails to
    // read further, an error message with the recording's identifier instead.
    tovanplugin::IDataBuffer* read() override;

private:
    using BufferHolder =
        std::unique_ptr<tovandevkit::SampleBufferBase, tovandevkit::DataBufferDeleter>;

    // The next buffer of the file, with the file's channels and rate, or null at its end.
    tovandevkit::SampleBufferBase* readBuffer();
    template <typename T>
    tovandevkit::SampleBufferBase* readBufferOf();
    void describe(tovandevkit::SampleBufferBase& buffer) const;
    bool isAvailable() const;
    void noteReaderCameBack();
    bool isDone() const;

    tovanplugin::channel::IControl& control;
    mutable std::mutex mutex;
    std::unique_ptr<tovanrecording::RecordingReader> reader;
    BufferHolder next; // read ahead; null at the end of the file
    Pace pace;
    bool fast = false;
    bool running = false;
    bool begun = false;   // begin() ran: only then can the side be done
    bool serving = false; // begin() had a recording to replay, and read its first buffer
    std::size_t bufferSamples = 0;
    double frameRate = 0.0;             // the file's, or the SampleRate option's
    unsigned long long samplesRead = 0; // from the file, every channel's
    unsigned long long delivered = 0;
    // Set by the first poll after the last buffer: only then is the device done.
    bool readerCameBack = false;
};

} // namespace tovansamples
