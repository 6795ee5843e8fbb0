#include "LoopbackDevice.hpp"

#include "GapMarkedBuffer.hpp"

#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <chrono>
#include <new>

namespace tovansamples {

using tovandevkit::MessageRecord;
using tovandevkit::PropertyRecord;

const tovandevkit::OptionTable<LoopbackSettings>& LoopbackSettings::options() {
    static const auto table =
        tovandevkit::OptionTable<LoopbackSettings>("tovan:loopback")
            .real("PollInterval", &LoopbackSettings::pollInterval, {0.0001, 1.0}, 0.001,
                  "seconds the thread waits while there is nothing to move")
            .word("WhenFull", &LoopbackSettings::whenFull, {"wait", "drop"}, "wait",
                  "while the input is full: wait for space, or drop and mark a gap");
    return table;
}

LoopbackDevice::LoopbackDevice(tovanplugin::channel::IControl& control) : control(control) {}

tovanplugin::device::IStreamNotices* LoopbackDevice::offerStreamNotices(unsigned int version) {
    if (version != tovanplugin::device::STREAM_NOTICES_VERSION) {
        return nullptr;
    }
    noticesOffered = true;
    return this;
}

void LoopbackDevice::init(const tovanplugin::device::PropertyList& options,
                          tovanplugin::device::PropertyList& customProperties) {
    settings = LoopbackSettings::options().read(settings, options);
    customProperties.push_back(new PropertyRecord("DeviceName", "loopback"));
    customProperties.push_back(new PropertyRecord("PollInterval",
                                                  tovandevkit::realText(settings.pollInterval),
                                                  tovandevkit::ValueType::REAL));
    customProperties.push_back(new PropertyRecord("WhenFull", settings.whenFull));
}

void LoopbackDevice::open(const tovanplugin::device::PropertyList& options) {
    if (thread.joinable()) {
        return;
    }
    settings = LoopbackSettings::options().read(settings, options);
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = false;
        failed = false;
        looped = 0;
    }
    pendingLoss = 0;
    // The streams exist from the channel's construction on; the channel opens the device first.
    thread =
        std::thread(&LoopbackDevice::loop, this, control.getDataSource(), control.getDataSink(),
                    settings.pollInterval, settings.whenFull == "drop", noticesOffered);
    control.sendMessageEvent(new MessageRecord("info", "tovan:loopback:opened",
                                               "Looping what is written back to the input."));
}

void LoopbackDevice::close() {
    if (!thread.joinable()) {
        return;
    }
    const unsigned long long samples = stopThread();
    if (failed) {
        control.sendMessageEvent(new MessageRecord(
            "error", "tovan:loopback:threadFailed",
            "The loopback thread stopped early on an exception from the channel."));
    }
    control.sendPropertyEvent(PropertyRecord::integer("SamplesLooped", samples));
    control.sendMessageEvent(
        new MessageRecord("info", "tovan:loopback:closed",
                          "Closed after looping " + std::to_string(samples) + " samples back."));
}

void LoopbackDevice::term() {
    stopThread();
    delete this;
}

tovanplugin::device::IDataSource* LoopbackDevice::getDataSource() { return this; }

tovanplugin::device::IDataSink* LoopbackDevice::getDataSink() { return this; }

bool LoopbackDevice::isDeviceDone() { return false; }

tovanplugin::device::IPolledInput* LoopbackDevice::getPolledInput() { return nullptr; }

tovanplugin::device::IPolledOutput* LoopbackDevice::getPolledOutput() { return nullptr; }

void LoopbackDevice::outputWritten() { wakeForNotice(); }

void LoopbackDevice::inputSpaceFreed() { wakeForNotice(); }

// The lock is taken only to wake a sleeping thread: the thread holds it from its last look at
// the flag until it sleeps, so the wake cannot fall between the two. The thread never holds it
// while it calls into the channel, where this may run.
void LoopbackDevice::wakeForNotice() {
    noticed.store(true);
    if (sleeping.load()) {
        { std::lock_guard<std::mutex> guard(mutex); }
        wakeUp.notify_one();
    }
}

unsigned long long LoopbackDevice::stopThread() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
    }
    wakeUp.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    return looped;
}

// An exception from the channel (the client's handler runs inside its calls) must not end the
// process: the thread stops and close() reports it.
void LoopbackDevice::loop(tovanplugin::channel::IDataSource* source,
                          tovanplugin::channel::IDataSink* sink, double idleSeconds,
                          bool dropWhenFull, bool toldByNotices) {
    for (;;) {
        // Cleared before the look for work: a notice of a change that the look misses comes
        // after it and is seen by the wait. A read-modify-write, sequentially consistent: a plain
        // store could land after a notice whose change the look (without the stream's lock) had
        // missed, and the notice would be lost; the exchange either reads that notice, and the
        // look then sees its change, or comes before it, which the wait then finds.
        noticed.exchange(false);
        bool moved = false;
        try {
            moved = source != nullptr && sink != nullptr && moveOne(source, sink, dropWhenFull);
        } catch (...) {
            std::lock_guard<std::mutex> guard(mutex);
            failed = true;
            return;
        }
        if (stopping) {
            return;
        }
        if (!moved) {
            std::unique_lock<std::mutex> guard(mutex);
            if (!waitForWork(guard, idleSeconds, toldByNotices)) {
                return;
            }
        }
    }
}

// With notices, sleeps until one comes; without, for the poll interval. False once stopping.
bool LoopbackDevice::waitForWork(std::unique_lock<std::mutex>& guard, double idleSeconds,
                                 bool toldByNotices) {
    if (!toldByNotices) {
        wakeUp.wait_for(guard, std::chrono::duration<double>(idleSeconds),
                        [this] { return stopping.load(); });
        return !stopping;
    }
    sleeping.store(true);
    wakeUp.wait(guard, [this] { return stopping || noticed.load(); });
    sleeping.store(false);
    return !stopping;
}

// Runs without the device's lock: the stream calls below run the client's dataSent and
// dataReceived on this thread.
bool LoopbackDevice::moveOne(tovanplugin::channel::IDataSource* source,
                             tovanplugin::channel::IDataSink* sink, bool dropWhenFull) {
    // The read itself says whether there was data: one question of the stream less.
    if (!dropWhenFull && !sink->isSpaceAvailable()) {
        return false;
    }
    tovanplugin::IDataBuffer* const buffer = source->read();
    if (buffer == nullptr) {
        return false;
    }
    const unsigned int count = buffer->getCount();
    tovanplugin::IDataBuffer* const delivered = markPendingGap(buffer);
    if (sink->write(delivered)) { // the sink has taken the buffer whatever it answers
        looped += count;
        if (delivered != buffer) {
            pendingLoss = 0;
        }
    } else {
        noteRefused(count);
    }
    return true;
}

// The buffer itself when nothing is pending, or when it is no devkit buffer (whose reader could
// not see a gap); otherwise a new buffer in front of it that marks the gap.
tovanplugin::IDataBuffer* LoopbackDevice::markPendingGap(tovanplugin::IDataBuffer* buffer) const {
    const tovandevkit::ISampleBuffer* const samples = tovandevkit::asSampleBuffer(buffer);
    if (pendingLoss == 0 || samples == nullptr) {
        return buffer;
    }
    GapMarkedBuffer* const marked =
        new (std::nothrow) GapMarkedBuffer(buffer, *samples, pendingLoss);
    return marked != nullptr ? marked : buffer;
}

// The gap grows by the refused samples; a refused buffer that carried the gap has lost it with
// them, so the next buffer delivered carries all of it. Runs without the device's lock: the
// client's handler runs inside the send.
void LoopbackDevice::noteRefused(unsigned int count) {
    const bool gapStarts = pendingLoss == 0;
    pendingLoss += count;
    if (gapStarts) {
        control.sendMessageEvent(
            new MessageRecord("warning", "tovan:loopback:samplesRefused",
                              "The input stream was full and refused " + std::to_string(count) +
                                  " samples; the next buffer delivered marks the gap."));
    }
}

} // namespace tovansamples
