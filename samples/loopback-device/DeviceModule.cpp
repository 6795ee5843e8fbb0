// The loopback device module's factory and description.
#include "LoopbackDevice.hpp"

#include <tovandevkit/DeviceDescriber.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

// Sets *device only on success. The caller ends the device with term(), as its destructor is
// private; control is kept by reference and must outlive it.
extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    // nothrow turns a failed allocation into null, and so into a false result, instead of an
    // exception leaving a C interface.
    tovansamples::LoopbackDevice* const made =
        new (std::nothrow) tovansamples::LoopbackDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

// The device's stream notices; device is the LoopbackDevice that createDevice made above.
extern "C" TOVANPLUGIN_EXPORT tovanplugin::device::IStreamNotices*
getStreamNotices(tovanplugin::device::IDevice* device, unsigned int version) {
    if (device == nullptr) {
        return nullptr;
    }
    // The cast is unchecked: passing a device of another class is undefined behaviour.
    return static_cast<tovansamples::LoopbackDevice*>(device)->offerStreamNotices(version);
}

// Both directions are PUSHING because the device has no polled interfaces; its own thread moves
// the buffers.
TOVANDEVKIT_DESCRIBE_DEVICE(tovansamples::LoopbackSettings::options(),
                            "Loops what is written back to the input, from a thread of its own",
                            tovandevkit::Direction::PUSHING, tovandevkit::Direction::PUSHING)
