#pragma once

#include "transport/DataPump.hpp"

namespace tovancore {

// The source side of a pump that is its own source and sink. Its two operations share their
// names with the sink side's, so each side renames them for the pump to implement apart.
class PumpSourceFacet : public DataPump::IDataSource {
public:
    bool isDone() final { return isSourceDone(); }
    double getCycleTime() final { return getSourceCycleTime(); }

protected:
    virtual bool isSourceDone() = 0;
    virtual double getSourceCycleTime() = 0;
};

} // namespace tovancore
