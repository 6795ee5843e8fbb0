// A device module whose polled input and output fail on the first poll, as a device that lost
// its hardware would: the pumps' threads meet the exception, not the tool.
#include <bravok/BkException.hpp>
#include <tovanplugin/tovanplugin.hpp>

namespace {

// Being noreturn, it lets the bool functions below consist of this call alone, with no value to
// return.
[[noreturn]] void failPoll() {
    throw bravok::BkException("failingpoll:device:lost", "The device stopped answering.");
}

// One object plays the device, its source and sink, and both polled directions: every getter
// returns this, so nothing handed out has a lifetime of its own.
class FailingPollDevice : public tovanplugin::device::IDevice,
                          public tovanplugin::device::IDataSource,
                          public tovanplugin::device::IPolledInput,
                          public tovanplugin::device::IDataSink,
                          public tovanplugin::device::IPolledOutput {
public:
    void init(const tovanplugin::device::PropertyList&,
              tovanplugin::device::PropertyList&) override {}
    void open(const tovanplugin::device::PropertyList&) override {}
    void close() override {}
    // Ends the object made with new in createDevice; no pointer obtained from the getters may be
    // used afterwards.
    void term() override { delete this; }
    tovanplugin::device::IDataSource* getDataSource() override { return this; }
    tovanplugin::device::IDataSink* getDataSink() override { return this; }

    // The device never reports an end of its own, so polling stops through the exception or from
    // outside.
    bool isDeviceDone() override { return false; }
    tovanplugin::device::IPolledInput* getPolledInput() override { return this; }
    tovanplugin::device::IPolledOutput* getPolledOutput() override { return this; }

    double getPollInterval() override { return 0.01; }
    // Throws before any answer, so a caller that asks this before read never reaches the nullptr
    // there.
    bool isDataAvailable() override { failPoll(); }
    tovanplugin::IDataBuffer* read() override { return nullptr; }
    bool isSpaceAvailable() override { failPoll(); }
    bool write(tovanplugin::IDataBuffer*) override { return false; }
};

} // namespace

// On success the caller holds the raw pointer and must finish with term, which frees it.
extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl*,
                                                tovanplugin::device::IDevice** device) {
    *device = new FailingPollDevice;
    return true;
}
