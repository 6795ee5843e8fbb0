#include "transport/InputPump.hpp"

namespace tovancore {

InputPump::InputPump(tovanplugin::device::IDataSource* deviceSource,
                     tovanplugin::device::IPolledInput* polledInput,
                     tovanplugin::channel::IDataSink* channelSink, PipeWaiters* waiters)
    : DataPump(this, this, WakingSide::SINK, waiters), deviceSource(deviceSource),
      polledInput(polledInput), channelSink(channelSink) {
    spinOnStreamSide(); // the stream's side answers without its lock
}

InputPump::~InputPump() { stop(); }

// Asked whenever the device has no data: a client waiting for data learns here that none comes.
bool InputPump::isSourceDone() {
    const bool done = deviceSource->isDeviceDone();
    if (done) {
        noteDeviceDone();
    }
    return done;
}
double InputPump::getSourceCycleTime() { return polledInput->getPollInterval(); }
bool InputPump::isDataAvailable() { return polledInput->isDataAvailable(); }
tovanplugin::IDataBuffer* InputPump::read() { return polledInput->read(); }

bool InputPump::isSinkDone() { return false; }
// The input stream wakes the pump whenever the client takes buffers or flushes.
double InputPump::getSinkCycleTime() { return STREAM_SIDE_CYCLE_SECONDS; }
bool InputPump::isSpaceAvailable() { return channelSink->isSpaceAvailable(); }
bool InputPump::write(tovanplugin::IDataBuffer* buffer) { return channelSink->write(buffer); }

} // namespace tovancore
