// A sample device's module reduced to its factory: no description, no stream notices, none of
// the other exports of the sample's own module. Built from the sample's sources with
// FACTORY_ONLY_HEADER and FACTORY_ONLY_DEVICE naming its class (tovan_factory_only_device in
// cmake/TovanFactoryOnlyDevice.cmake): a device that the tool has to try to learn what it is,
// and a device module as modules were before the optional exports.
#include FACTORY_ONLY_HEADER

#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    auto* const made = new (std::nothrow) FACTORY_ONLY_DEVICE(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}
