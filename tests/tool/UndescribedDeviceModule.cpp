// A sample device built without its description, for what the tool finds of a device by trying
// it: the signal device's sources with this factory in place of the sample's module, or, with
// UNDESCRIBED_LOOPBACK, the loopback device's.
#if defined(UNDESCRIBED_LOOPBACK)
#include "LoopbackDevice.hpp"
using Device = tovansamples::LoopbackDevice;
#else
#include "SignalDevice.hpp"
using Device = tovansamples::SignalDevice;
#endif

#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    Device* const made = new (std::nothrow) Device(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}
