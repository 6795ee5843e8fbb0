// The device of the frames benchmark: a polled input that always has a buffer, every buffer the
// same chunk of float32 frames stamped with the host's monotonic time, as a sound card's driver
// hands them out. Options (open): Channels and Frames, the chunk's shape (2 and 4096 unless
// given). No output. The pump's thread or the client's (synchronous) calls it, one at a time.
#include <tovandevkit/SampleBuffer.hpp>
#include <tovandevkit/tovandevkit.hpp>

#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

class FrameSource final : public tovanplugin::device::IDevice,
                          private tovanplugin::device::IDataSource,
                          private tovanplugin::device::IPolledInput {
public:
    void init(const tovanplugin::device::PropertyList&,
              tovanplugin::device::PropertyList&) override {}
    void open(const tovanplugin::device::PropertyList& options) override {
        unsigned long channels = 2;
        unsigned long frames = 4096;
        for (const tovanplugin::IPropertyInfo* option : options) {
            const std::string name = option->getName();
            const char* const text =
                tovandevkit::readValueProperty(*option, "bench:frames").getText();
            (name == "Channels" ? channels : frames) = std::strtoul(text, nullptr, 10);
        }
        chunkChannels = static_cast<unsigned int>(channels);
        chunk.assign(channels * frames, 0.0f);
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
        }
    }
    void close() override {}
    void term() override { delete this; }
    tovanplugin::device::IDataSource* getDataSource() override { return this; }
    tovanplugin::device::IDataSink* getDataSink() override { return nullptr; }

private:
    ~FrameSource() override = default;

    bool isDeviceDone() override { return false; }
    tovanplugin::device::IPolledInput* getPolledInput() override { return this; }
    double getPollInterval() override { return 0.0001; }
    bool isDataAvailable() override { return true; }
    tovanplugin::IDataBuffer* read() override {
        auto* const buffer = new tovandevkit::SampleBuffer<float>(chunk);
        buffer->setChannelCount(chunkChannels);
        buffer->setSampleRate(48000.0);
        buffer->setFirstSampleTime(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count(),
                                   tovandevkit::SampleClock::HOST_MONOTONIC);
        return buffer;
    }

    std::vector<float> chunk;
    unsigned int chunkChannels = 1;
};

} // namespace

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl*,
                                                tovanplugin::device::IDevice** device) {
    FrameSource* const made = new (std::nothrow) FrameSource();
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}
