// The TCP device module's factory.
#include "TcpDevice.hpp"

#include <tovandevkit/DeviceDescriber.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    tovansamples::TcpDevice* const made = new (std::nothrow) tovansamples::TcpDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

TOVANDEVKIT_DESCRIBE_DEVICE(tovansamples::TcpSettings::options(),
                            "A TCP socket: reads and writes samples, raw or as lines of numbers",
                            tovandevkit::Direction::POLLED, tovandevkit::Direction::POLLED)
