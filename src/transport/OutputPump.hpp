#pragma once

#include "transport/DataPump.hpp"
#include "transport/PumpSinkFacet.hpp"
#include "transport/PumpSourceFacet.hpp"

#include <tovanplugin/channel/IDataSource.hpp>
#include <tovanplugin/device/IDataSink.hpp>
#include <tovanplugin/device/IPolledOutput.hpp>

namespace tovancore {

// The pump of an asynchronous output stream over a polled device: takes each buffer out of the
// stream's channel-side source and writes it to the device's polled output at the device's poll
// interval. A buffer that the device refuses, or whose polled write throws, has not been taken by
// the device: the pump releases it, exactly once (the exception then ends the pump's run; the
// buffers still queued stay queued). None of the three pointers is owned.
class OutputPump : public DataPump, public PumpSourceFacet, public PumpSinkFacet {
public:
    OutputPump(tovanplugin::device::IDataSink* deviceSink,
               tovanplugin::device::IPolledOutput* polledOutput,
               tovanplugin::channel::IDataSource* channelSource, PipeWaiters* waiters);
    // Stops the thread before the facets it calls are taken apart.
    ~OutputPump() override;

private:
    bool isSourceDone() override;
    double getSourceCycleTime() override;
    bool isDataAvailable() override;
    tovanplugin::IDataBuffer* read() override;

    bool isSinkDone() override;
    double getSinkCycleTime() override;
    bool isSpaceAvailable() override;
    bool write(tovanplugin::IDataBuffer* buffer) override;

    tovanplugin::device::IDataSink* const deviceSink;
    tovanplugin::channel::IDataSource* const channelSource;
    tovanplugin::device::IPolledOutput* const polledOutput;
};

} // namespace tovancore
