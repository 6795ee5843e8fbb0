// A device with polled input that always has a buffer of 10 samples, and polled output that
// takes every buffer and counts its samples.
#include "ConsumerBuffer.hpp"

namespace {

class Input : public tovanplugin::device::IDataSource, public tovanplugin::device::IPolledInput {
public:
    bool isDeviceDone() override { return false; }
    // The source is its own polled input, so this pointer is good only while the device that holds
    // it lives.
    tovanplugin::device::IPolledInput* getPolledInput() override { return this; }
    double getPollInterval() override { return 0.01; }
    bool isDataAvailable() override { return true; }
    // Each call makes a new buffer, which the receiver must end with release.
    tovanplugin::IDataBuffer* read() override { return new ConsumerBuffer(10); }
};

class Output : public tovanplugin::device::IDataSink, public tovanplugin::device::IPolledOutput {
public:
    bool isDeviceDone() override { return false; }
    tovanplugin::device::IPolledOutput* getPolledOutput() override { return this; }
    double getPollInterval() override { return 0.01; }
    bool isSpaceAvailable() override { return true; }
    bool write(tovanplugin::IDataBuffer* buffer) override {
        // The sink owns the buffer it is given. Release deletes it, so the caller must not touch
        // it once write has returned.
        buffer->release();
        return true;
    }
};

class ConsumerDevice : public tovanplugin::device::IDevice {
public:
    void init(const tovanplugin::device::PropertyList&,
              tovanplugin::device::PropertyList&) override {}
    void open(const tovanplugin::device::PropertyList&) override {}
    void close() override {}
    // Destroys input and output too, since they are members; pointers from getDataSource and
    // getDataSink dangle after this.
    void term() override { delete this; }
    tovanplugin::device::IDataSource* getDataSource() override { return &input; }
    tovanplugin::device::IDataSink* getDataSink() override { return &output; }

private:
    Input input;
    Output output;
};

} // namespace

// The control is left unused, as this device is only polled and sends no events.
extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl*,
                                                tovanplugin::device::IDevice** device) {
    *device = new ConsumerDevice();
    return true;
}
