// The signal device module's factory.
#include "SignalDevice.hpp"

#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    // Checked first because the device takes control by reference. The output pointer is written
    // only on success, so after a false return it still holds the caller's old value.
    if (control == nullptr) {
        return false;
    }
    tovansamples::SignalDevice* const made =
        new (std::nothrow) tovansamples::SignalDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}
