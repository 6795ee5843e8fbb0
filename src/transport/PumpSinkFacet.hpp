#pragma once

#include "transport/DataPump.hpp"

namespace tovancore {

// The sink side of a pump that is its own source and sink (see PumpSourceFacet).
class PumpSinkFacet : public DataPump::IDataSink {
public:
    bool isDone() final { return isSinkDone(); }
    double getCycleTime() final { return getSinkCycleTime(); }

protected:
    virtual bool isSinkDone() = 0;
    virtual double getSinkCycleTime() = 0;
};

} // namespace tovancore
