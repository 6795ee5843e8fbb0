#pragma once

#include "transport/DataPump.hpp"
#include "transport/PumpSinkFacet.hpp"
#include "transport/PumpSourceFacet.hpp"

#include <tovanplugin/channel/IDataSink.hpp>
#include <tovanplugin/device/IDataSource.hpp>
#include <tovanplugin/device/IPolledInput.hpp>

namespace tovancore {

// The pump of an asynchronous input stream over a polled device: polls the device's input at its
// poll interval and writes each buffer into the stream's channel-side sink, which releases a
// buffer that its pipe refuses. None of the three pointers is owned.
class InputPump : public DataPump, public PumpSourceFacet, public PumpSinkFacet {
public:
    InputPump(tovanplugin::device::IDataSource* deviceSource,
              tovanplugin::device::IPolledInput* polledInput,
              tovanplugin::channel::IDataSink* channelSink, PipeWaiters* waiters);
    // Stops the thread before the facets it calls are taken apart.
    ~InputPump() override;

private:
    bool isSourceDone() override;
    double getSourceCycleTime() override;
    bool isDataAvailable() override;
    tovanplugin::IDataBuffer* read() override;

    bool isSinkDone() override;
    double getSinkCycleTime() override;
    bool isSpaceAvailable() override;
    bool write(tovanplugin::IDataBuffer* buffer) override;

    tovanplugin::device::IDataSource* const deviceSource;
    tovanplugin::device::IPolledInput* const polledInput;
    tovanplugin::channel::IDataSink* const channelSink;
};

} // namespace tovancore
