#pragma once

#include "AudioStream.hpp"

#include <tovandevkit/contract.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSink.hpp>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace tovansamples {

// The device's output side, pulled: on the device's thread, buffers taken out of the channel's
// data source are converted to the stream's sample format (SampleConversion) and put into the
// stream's output ring as it has room; a buffer is taken only once the last one is all in. A
// buffer that no devkit module made, or that holds no whole frames, is dropped with a warning.
class AudioOutput : public tovanplugin::device::IDataSink {
public:
    explicit AudioOutput(tovanplugin::channel::IControl& control) : control(control) {}

    // With stream null, the output is done: the device opened no output.
    void begin(AudioStream* stream, tovandevkit::ElementType type);
    void end();
    // The device's thread: fills the ring from the channel; whether anything moved.
    bool feed();
    void finish() { done = true; }

    bool isDeviceDone() override { return done; }
    tovanplugin::device::IPolledOutput* getPolledOutput() override { return nullptr; }

private:
    bool takeNext();
    void warn(const char* identifier, const std::string& text);

    tovanplugin::channel::IControl& control;
    AudioStream* stream = nullptr;
    tovandevkit::ElementType type = tovandevkit::ElementType::FLOAT32;
    // The converted samples of the buffer taken last, and how many of its bytes went already.
    std::vector<unsigned char> pending;
    std::size_t sent = 0;
    std::atomic<bool> done{true};
};

} // namespace tovansamples
