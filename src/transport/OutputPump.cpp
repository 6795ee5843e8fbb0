#include "transport/OutputPump.hpp"

namespace tovancore {

OutputPump::OutputPump(tovanplugin::device::IDataSink* deviceSink,
                       tovanplugin::device::IPolledOutput* polledOutput,
                       tovanplugin::channel::IDataSource* channelSource)
    : DataPump(this, this), deviceSink(deviceSink), channelSource(channelSource),
      polledOutput(polledOutput) {}

OutputPump::~OutputPump() { stop(); }

bool OutputPump::isSourceDone() { return false; }
// The output stream wakes the pump whenever the client queues buffers.
double OutputPump::getSourceCycleTime() { return STREAM_SIDE_CYCLE_SECONDS; }
bool OutputPump::isDataAvailable() { return channelSource->isDataAvailable(); }
tovanplugin::IDataBuffer* OutputPump::read() { return channelSource->read(); }

bool OutputPump::isSinkDone() { return deviceSink->isDeviceDone(); }
double OutputPump::getSinkCycleTime() { return polledOutput->getPollInterval(); }
bool OutputPump::isSpaceAvailable() { return polledOutput->isSpaceAvailable(); }

bool OutputPump::write(tovanplugin::IDataBuffer* buffer) {
    if (polledOutput->write(buffer)) {
        return true;
    }
    buffer->release();
    return false;
}

} // namespace tovancore
