// A device module whose polled input gives three buffers, the same every time it is opened, each
// saying something of its samples: 4 float32 frames of 2 channels at 1000 Hz, stamped 1.0 s on
// the host's monotonic clock; 4 more after a gap of 6 samples that the device lost, with an
// overflow; and 3 frames of one complex int16 channel stamped 2.0 s on the device's clock, which
// end the stream. Every value is its index in its buffer. No output.
// The Python tests read what a Chunk makes of each.
#include <tovandevkit/SampleBuffer.hpp>
#include <tovandevkit/tovandevkit.hpp>

#include <cstdint>
#include <new>
#include <vector>

namespace {

template <typename T>
tovandevkit::SampleBuffer<T>* counted(unsigned int values) {
    std::vector<T> samples(values);
    for (unsigned int i = 0; i < values; ++i) {
        samples[i] = static_cast<T>(i);
    }
    return new tovandevkit::SampleBuffer<T>(samples);
}

class ScriptedFrames final : public tovanplugin::device::IDevice,
                             private tovanplugin::device::IDataSource,
                             private tovanplugin::device::IPolledInput {
public:
    void init(const tovanplugin::device::PropertyList&,
              tovanplugin::device::PropertyList&) override {}
    void open(const tovanplugin::device::PropertyList&) override { next = 0; }
    void close() override {}
    void term() override { delete this; }
    tovanplugin::device::IDataSource* getDataSource() override { return this; }
    tovanplugin::device::IDataSink* getDataSink() override { return nullptr; }

private:
    ~ScriptedFrames() override = default;

    bool isDeviceDone() override { return next >= 3; }
    tovanplugin::device::IPolledInput* getPolledInput() override { return this; }
    double getPollInterval() override { return 0.001; }
    bool isDataAvailable() override { return next < 3; }
    tovanplugin::IDataBuffer* read() override {
        switch (next++) {
        case 0: {
            auto* const buffer = counted<float>(8);
            buffer->setChannelCount(2);
            buffer->setSampleRate(1000.0);
            buffer->setFirstSampleTime(1000000000, tovandevkit::SampleClock::HOST_MONOTONIC);
            return buffer;
        }
        case 1: {
            auto* const buffer = counted<float>(8);
            buffer->setChannelCount(2);
            buffer->setSampleRate(1000.0);
            buffer->setFirstSampleTime(1010000000, tovandevkit::SampleClock::HOST_MONOTONIC);
            buffer->markGap(6, tovandevkit::GapOrigin::DEVICE);
            buffer->markOverflow();
            return buffer;
        }
        case 2: {
            auto* const buffer = counted<std::int16_t>(6);
            buffer->setChannelCount(2);
            buffer->markComplexPairs();
            buffer->setSampleRate(1000.0);
            buffer->setFirstSampleTime(2000000000, tovandevkit::SampleClock::DEVICE);
            buffer->markEndOfStream();
            return buffer;
        }
        default:
            return nullptr;
        }
    }

    int next = 0;
};

} // namespace

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl*,
                                                tovanplugin::device::IDevice** device) {
    ScriptedFrames* const made = new (std::nothrow) ScriptedFrames();
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}
