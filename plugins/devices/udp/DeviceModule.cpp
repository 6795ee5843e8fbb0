// The UDP device module's factory.
#include "UdpDevice.hpp"

#include <tovandevkit/DeviceDescriber.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    tovansamples::UdpDevice* const made = new (std::nothrow) tovansamples::UdpDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

TOVANDEVKIT_DESCRIBE_DEVICE(tovansamples::UdpSettings::options(),
                            "UDP datagrams: one datagram of raw samples a buffer, each way",
                            tovandevkit::Direction::POLLED, tovandevkit::Direction::POLLED)
