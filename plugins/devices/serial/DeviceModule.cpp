// The serial device module's factory.
#include "SerialDevice.hpp"

#include <tovandevkit/DeviceDescriber.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

// Returns false, with *device untouched, on a null control or a failed allocation. A device handed
// out is ended by its term(), which deletes it; its destructor is private, so the caller cannot.
extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    // The nothrow form gives null when memory runs out, which the check below turns into false.
    tovansamples::SerialDevice* const made =
        new (std::nothrow) tovansamples::SerialDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

TOVANDEVKIT_DESCRIBE_DEVICE(tovansamples::SerialSettings::options(),
                            "A serial port: reads and writes samples, raw or as lines of numbers",
                            tovandevkit::Direction::POLLED, tovandevkit::Direction::POLLED)
