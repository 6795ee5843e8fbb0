#pragma once

#include "EventBatch.hpp"
#include "FileSettings.hpp"
#include "Pace.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSink.hpp>
#include <tovanplugin/device/IPolledOutput.hpp>
#include <tovanrecording/RecordingWriter.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace tovansamples {

// The file device's output side: writes every sample it takes to a recording, in order, in the
// recording's sample format: between float and integer samples ±1.0 is full scale (see
// tovanrecording::convertSamplesAtFullScale), otherwise values are kept (saturated). With
// Pace=realtime it takes a buffer while fewer than BufferSize samples that it took are ahead of
// the clock at the sample rate; with Pace=fast it takes every buffer at once. A buffer whose
// samples cannot be read (not made by a devkit module) or written ends the recording: the
// side sends an error message event and is done from then on, so nothing is dropped unsaid.
// Threads and lock as FileInput.
class FileOutput : public tovanplugin::device::IDataSink,
                   public tovanplugin::device::IPolledOutput {
public:
    explicit FileOutput(tovanplugin::channel::IControl& control);

    // Starts recording to writer, or, with none, takes nothing and is done at once.
    void begin(const FileSettings& settings,
               std::unique_ptr<tovanrecording::RecordingWriter> writer);
    // Finishes the recording, adding a message "tovan:file:recorded" (or the error of the
    // recording's completion) to events; returns the samples that went to the file.
    unsigned long long end(EventBatch& events);

    bool isDeviceDone() override;
    tovanplugin::device::IPolledOutput* getPolledOutput() override;
    double getPollInterval() override;
    bool isSpaceAvailable() override;
    bool write(tovanplugin::IDataBuffer* buffer) override;

private:
    bool hasSpace() const;
    bool isDone() const;
    void record(const tovanplugin::IDataBuffer& buffer, EventBatch& events);

    tovanplugin::channel::IControl& control;
    mutable std::mutex mutex;
    std::unique_ptr<tovanrecording::RecordingWriter> writer;
    Pace pace;
    bool fast = false;
    bool running = false;
    bool begun = false;     // begin() ran: only then can the side be done
    bool recording = false; // begin() had a recording to write
    bool failed = false;
    unsigned long long lead = 0;
    unsigned long long taken = 0;
    std::vector<unsigned char> converted; // a buffer's samples in the file's format
};

} // namespace tovansamples
