// The SoapySDR device module's factory and description.
#include "SoapyDevice.hpp"

#include <tovandevkit/DeviceDescriber.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    tovansamples::SoapyDevice* const made = new (std::nothrow) tovansamples::SoapyDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

TOVANDEVKIT_DESCRIBE_DEVICE(tovansamples::SoapySettings::options(),
                            "Any SoapySDR device: its receive stream in, its transmit stream out",
                            tovandevkit::Direction::PUSHING, tovandevkit::Direction::PUSHING)
