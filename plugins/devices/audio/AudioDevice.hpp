#pragma once

#include "AudioCatalog.hpp"
#include "AudioInput.hpp"
#include "AudioOutput.hpp"
#include "AudioSettings.hpp"
#include "AudioStream.hpp"
#include "BoundedRelease.hpp"
#include "PortAudioLibrary.hpp"
#include "WakeSignal.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>
#include <tovanplugin/device/IStreamNotices.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tovansamples {

// A sound card or audio server through PortAudio. init reports the machine's audio devices
// ("Devices"), the one the options choose ("Device") and the buffers' "SampleRate", "Channels"
// and "SampleFormat"; open opens one PortAudio stream on it
// (full duplex when Direction is both and the device has Channels both ways, else the side it
// has) and starts the device's thread, which moves input from the stream's callback into the
// channel (AudioInput, pushed) and output from the channel to the callback (AudioOutput, pulled),
// so both of the channel's streams must be asynchronous. The thread sleeps until a callback or a
// stream notice wakes it, or for 20 ms at most. It warns at most once a second of input that was
// lost ("tovan:audio:inputOverflow") and of output that ran dry and played silence
// ("tovan:audio:outputStarved"), with their counts; a stream that PortAudio ends by itself (its
// server went away) sends an error "tovan:audio:streamEnded" and both sides are done. close
// sends property events "FramesReceived", "FramesPlayed", "InputOverflows", "FramesLost",
// "OutputUnderflows", "SilentFrames" and a message "tovan:audio:closed". Errors of PortAudio are
// bravok::BkException "tovan:audio:streamError" or "tovan:audio:noDevice" naming what failed.
// close and term return also while the audio server is stopped or gone (BoundedRelease). init,
// open, close and term run on the client's thread.
class AudioDevice : public tovanplugin::device::IDevice,
                    private tovanplugin::device::IStreamNotices {
public:
    explicit AudioDevice(tovanplugin::channel::IControl& control);

    tovanplugin::device::IStreamNotices* offerStreamNotices(unsigned int version);

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override { return &input; }
    tovanplugin::device::IDataSink* getDataSink() override { return &output; }

    // One line per audio device of this machine, for the module's description.
    static std::string machineDevices();

private:
    ~AudioDevice() override; // ended by term() only

    // Notices: any thread; they only wake the device's thread.
    void outputWritten() override { wake.post(); }
    void inputSpaceFreed() override { wake.post(); }

    StreamLayout layoutFor(const AudioCatalog::Entry& entry) const;
    void stopThread();
    void awaitOutputPlayed();
    void stopStream(bool tell);
    void releaseAll();
    void loop();
    bool streamEnded();
    void reportTroubles(bool now);

    tovanplugin::channel::IControl& control;
    AudioSettings settings = AudioSettings::options().defaults();
    // Shared with BoundedRelease's thread while it lets them go.
    std::shared_ptr<PortAudioLibrary> library;
    WakeSignal wake;
    std::shared_ptr<AudioStream> stream;
    AudioInput input;
    AudioOutput output;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> closing{false};
    // The device's thread's own while it runs; read by close after the join.
    AudioStream::Counts reported;
    std::chrono::steady_clock::time_point lastReport{};
    bool failed = false;
};

} // namespace tovansamples
