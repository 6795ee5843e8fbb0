#pragma once

#include <tovandevkit/OptionTable.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>
#include <tovanplugin/device/IStreamNotices.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tovansamples {

// The loopback device's options, declared with their ranges, defaults and help in options().
struct LoopbackSettings {
    double pollInterval{}; // PollInterval
    std::string whenFull;  // WhenFull

    static const tovandevkit::OptionTable<LoopbackSettings>& options();
};

// A device without polled interfaces, so both of its streams must be asynchronous: between open
// and close its own thread takes each buffer that the client wrote out of the channel's data
// source (the output stream) and puts the very same buffer into the channel's data sink (the
// input stream), where the client reads it back. Options (LoopbackSettings): PollInterval, the
// seconds the thread waits while there is nothing to move; WhenFull, what it does while the input
// stream is full: "wait" (the default) takes a buffer only while the input stream has space, so
// nothing is refused or lost; "drop" moves every buffer at once, as a device that cannot hold
// its data back does, and the input stream refuses what does not fit. The samples refused are
// then marked as a gap (lost by the host's queue, with their count) before the next devkit
// buffer delivered, and the first refusal of each gap sends a warning message
// "tovan:loopback:samplesRefused". close sends a property event "SamplesLooped" and a message
// "tovan:loopback:closed". init, open, close and term run on the client's thread.
//
// A library that sends stream notices (tovanplugin/device/IStreamNotices.hpp) tells the device
// when the client has written output or freed input space: the thread then sleeps until told,
// and PollInterval no longer matters. With a library that sends none, it polls as described.
class LoopbackDevice : public tovanplugin::device::IDevice,
                       private tovanplugin::device::IDataSource,
                       private tovanplugin::device::IDataSink,
                       private tovanplugin::device::IStreamNotices {
public:
    explicit LoopbackDevice(tovanplugin::channel::IControl& control);

    // The module's "getStreamNotices": the device's notices when version is the one it knows,
    // else null. Called by the channel on the client's thread, before open.
    tovanplugin::device::IStreamNotices* offerStreamNotices(unsigned int version);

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

    // Notices: on the client's thread, or on the device's own inside its calls into the channel
    // (when the client's handler reads or writes there).
    void outputWritten() override;
    void inputSpaceFreed() override;
    void wakeForNotice();

    unsigned long long stopThread();
    // The device's thread.
    void loop(tovanplugin::channel::IDataSource* source, tovanplugin::channel::IDataSink* sink,
              double idleSeconds, bool dropWhenFull, bool toldByNotices);
    bool waitForWork(std::unique_lock<std::mutex>& guard, double idleSeconds, bool toldByNotices);
    bool moveOne(tovanplugin::channel::IDataSource* source, tovanplugin::channel::IDataSink* sink,
                 bool dropWhenFull);
    tovanplugin::IDataBuffer* markPendingGap(tovanplugin::IDataBuffer* buffer) const;
    void noteRefused(unsigned int count);

    tovanplugin::channel::IControl& control;
    LoopbackSettings settings = LoopbackSettings::options().defaults();
    std::thread thread;
    // Samples refused since the last gap delivered: the device's thread only (open resets it
    // before the thread starts).
    unsigned long long pendingLoss = 0;
    // Set by offerStreamNotices, before the thread starts.
    bool noticesOffered = false;
    // A notice since the thread last looked for work, and whether the thread sleeps on wakeUp
    // for one: each side stores its own flag before it reads the other's, so a notice either
    // finds the thread about to sleep and wakes it, or the thread finds the notice and stays up.
    std::atomic<bool> noticed{false};
    std::atomic<bool> sleeping{false};
    // Guards failed, and every change of stopping (which the thread waits for), between the
    // device's thread and the client's; the thread reads stopping without it while it moves data.
    std::mutex mutex;
    std::condition_variable wakeUp;
    std::atomic<bool> stopping{false};
    bool failed = false;
    std::atomic<unsigned long long> looped{0};
};

} // namespace tovansamples
