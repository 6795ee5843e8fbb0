#include "transport/OutputPump.hpp"

#include <tovandevkit/DataBufferDeleter.hpp>

namespace tovancore {

OutputPump::OutputPump(tovanplugin::device::IDataSink* deviceSink,
                       tovanplugin::device::IPolledOutput* polledOutput,
                       tovanplugin::channel::IDataSource* channelSource, PipeWaiters* waiters)
    : DataPump(this, this, WakingSide::SOURCE, waiters), deviceSink(deviceSink),
      channelSource(channelSource), polledOutput(polledOutput) {
    spinOnStreamSide(); // the stream's side answers without its lock
}

OutputPump::~OutputPump() { stop(); }

bool OutputPump::isSourceDone() { return false; }
// The output stream wakes the pump whenever the client queues buffers.
double OutputPump::getSourceCycleTime() { return STREAM_SIDE_CYCLE_SECONDS; }
bool OutputPump::isDataAvailable() { return channelSource->isDataAvailable(); }
tovanplugin::IDataBuffer* OutputPump::read() { return channelSource->read(); }

// Asked whenever the device has no space: a client waiting for space learns here that it is moot.
bool OutputPump::isSinkDone() {
    const bool done = deviceSink->isDeviceDone();
    if (done) {
        noteDeviceDone();
    }
    return done;
}
double OutputPump::getSinkCycleTime() { return polledOutput->getPollInterval(); }
bool OutputPump::isSpaceAvailable() { return polledOutput->isSpaceAvailable(); }

bool OutputPump::write(tovanplugin::IDataBuffer* buffer) {
    bool taken = false;
    try {
        taken = polledOutput->write(buffer);
    } catch (...) {
        tovandevkit::DataBufferDeleter()(buffer); // not taken; out of the queue, so ours to end
        throw;
    }
    if (!taken) {
        buffer->release();
    }
    return taken;
}

} // namespace tovancore
