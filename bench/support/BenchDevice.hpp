#pragma once

#include "BenchBuffer.hpp"
#include "BenchExport.hpp"
#include "BenchRig.hpp"

#include <tovanplugin/tovanplugin.hpp>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tovanbench {

// The device of the bench module, made from the DeviceSettings at hand when its factory runs.
// Its buffers come from a ring of BenchBuffers that it owns; since they never change and their
// release() ends nothing, a buffer may be handed out again while an earlier hand-out of it is
// still queued. A PUSHED input or a DRAINED output runs on a thread of the device between open()
// and close() (or term()).
class TOVAN_BENCH_API BenchDevice final : public tovanplugin::device::IDevice {
public:
    BenchDevice(tovanplugin::channel::IControl* control, const DeviceSettings& settings);
    ~BenchDevice() override;

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override;
    tovanplugin::device::IDataSink* getDataSink() override;

private:
    // Input side: polled from the input pump's thread, or pushed by the device thread.
    class Input final : public tovanplugin::device::IDataSource,
                        public tovanplugin::device::IPolledInput {
    public:
        Input(BenchDevice& device, bool polled) : device(device), polled(polled) {}
        bool isDeviceDone() override { return false; }
        tovanplugin::device::IPolledInput* getPolledInput() override;
        double getPollInterval() override;
        bool isDataAvailable() override;
        tovanplugin::IDataBuffer* read() override;

    private:
        BenchDevice& device;
        const bool polled;
    };

    // Output side: polled from the output pump's thread, or drained by the device thread.
    class Output final : public tovanplugin::device::IDataSink,
                         public tovanplugin::device::IPolledOutput {
    public:
        Output(BenchDevice& device, bool polled) : device(device), polled(polled) {}
        bool isDeviceDone() override { return false; }
        tovanplugin::device::IPolledOutput* getPolledOutput() override;
        double getPollInterval() override;
        bool isSpaceAvailable() override { return true; }
        bool write(tovanplugin::IDataBuffer* buffer) override;

    private:
        BenchDevice& device;
        const bool polled;
    };

    void startThread();
    void stopThread();
    void pushInput();
    void pushOnDemand(std::uint64_t served);
    void drainOutput();
    tovanplugin::IDataBuffer* nextBuffer();

    tovanplugin::channel::IControl* const control;
    const DeviceSettings settings;
    Input input;
    Output output;
    std::vector<BenchBuffer> ring;
    std::size_t next = 0; // used by one thread at a time: the pump's or the device's
    std::atomic<bool> stopping{false};
    std::thread worker;
};

} // namespace tovanbench
