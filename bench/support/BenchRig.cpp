/*
 * Keeps one settings object and one probe, each built on first call.
 */
#include "BenchRig.hpp"

namespace tovanbench {

DeviceSettings& deviceSettings() {
    static DeviceSettings settings;
    return settings;
}

Probe& probe() {
    static Probe shared;
    return shared;
}

} // namespace tovanbench
