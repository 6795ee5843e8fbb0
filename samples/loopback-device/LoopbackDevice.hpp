#pragma once

#include <tovandevkit/OptionTable.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovansamples {

// The loopback device's one option, declared with its range, default and help in options().
struct LoopbackSettings {
    double pollInterval{}; // PollInterval

    static const tovandevkit::OptionTable<LoopbackSettings>& options();
};

// A device without polled interfaces, so both of its streams must be asynchronous: between open
// and close its own thread takes each buffer that the client wrote out of the channel's data
// source (the output stream) and puts the very same buffer into the channel's data sink (the
// input stream), where the client reads it back. It takes a buffer only while the input stream
// has space, so nothing is refused or lost. Option: PollInterval, the seconds the thread waits
// while there is nothing to move (LoopbackSettings). close sends a property event "SamplesLooped"
// and a message "tovan:loopback:closed". init, open, close and term run on the client's thread.
class LoopbackDevice : public tovanplugin::device::IDevice,
                       private tovanplugin::device::IDataSource,
                       private tovanplugin::device::IDataSink {
public:
    explicit LoopbackDevice(tovanplugin::channel::IControl& control);

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    // Stops the thread first, also when the channel was not closed.
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override;
    tovanplugin::device::IDataSink* getDataSink() override;

private:
    ~LoopbackDevice() override = default; // ended by term() only

    // Both sides: never done, and not polled.
    bool isDeviceDone() override;
    tovanplugin::device::IPolledInput* getPolledInput() override;
    tovanplugin::device::IPolledOutput* getPolledOutput() override;

    unsigned long long stopThread();
    // The device's thread.
    void loop(tovanplugin::channel::IDataSource* source, tovanplugin::channel::IDataSink* sink,
              double idleSeconds);
    bool moveOne(tovanplugin::channel::IDataSource* source, tovanplugin::channel::IDataSink* sink);

    tovanplugin::channel::IControl& control;
    LoopbackSettings settings = LoopbackSettings::options().defaults();
    std::thread thread;
    // Guards stopping, failed and looped between the device's thread and the client's.
    std::mutex mutex;
    std::condition_variable wakeUp;
    bool stopping = false;
    bool failed = false;
    unsigned long long looped = 0;
};

} // namespace tovansamples
