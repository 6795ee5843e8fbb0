// The loopback sample device as a module built before stream notices: the sample's sources with
// only its factory, no "getStreamNotices", so its thread polls at its PollInterval. The "before"
// beside the sample module itself.
#include "LoopbackDevice.hpp"

#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    auto* const made = new (std::nothrow) tovansamples::LoopbackDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}
