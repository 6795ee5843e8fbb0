#pragma once

#include "AudioStream.hpp"

#include <tovandevkit/contract.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSource.hpp>

#include <atomic>
#include <cstdint>
#include <vector>

namespace tovansamples {

// The device's input side, pushed: on the device's thread, each callback's input block taken out
// of the stream's ring becomes one devkit buffer of the stream's sample format, with its rate,
// channels and first-sample time on the host's monotonic clock, and goes into the channel's data
// sink. Frames the ring had no room for, and those a paInputOverflow lost, are a gap lost by the
// device before the next buffer (of their count, every channel's samples, where known; an
// overflow also marks the buffer); samples the full input stream refused are a gap lost by the
// host's queue, of their count.
class AudioInput : public tovanplugin::device::IDataSource {
public:
    explicit AudioInput(tovanplugin::channel::IControl& control) : control(control) {}

    // With stream null, the input is done: the device opened no input.
    void begin(AudioStream* stream, tovandevkit::ElementType type);
    void end() { stream = nullptr; }
    // The device's thread: delivers every block that waits; how many there were.
    std::size_t deliver();
    void finish() { done = true; }
    // The device's thread, after the last deliver: the samples the host's queue refused.
    std::uint64_t refusedSamples() const { return refused; }

    bool isDeviceDone() override { return done; }
    tovanplugin::device::IPolledInput* getPolledInput() override { return nullptr; }

private:
    void deliverBlock(const InputBlock& block);
    void noteDeviceLoss(const InputBlock& block, std::size_t channels);

    tovanplugin::channel::IControl& control;
    AudioStream* stream = nullptr;
    tovandevkit::ElementType type = tovandevkit::ElementType::FLOAT32;
    std::vector<unsigned char> scratch;
    // Gaps not yet delivered: those a refused buffer carried go on with the next one.
    std::uint64_t queueLoss = 0;
    std::uint64_t deviceLoss = 0;
    bool overflowPending = false;
    bool deviceLossKnown = true;
    std::uint64_t refused = 0;
    std::atomic<bool> done{true};
};

} // namespace tovansamples
