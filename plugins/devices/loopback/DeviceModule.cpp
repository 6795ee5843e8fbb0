// The loopback device module's factory and description.
#include "LoopbackDevice.hpp"

#include <tovandevkit/DeviceDescriber.hpp>
#include <tovandevkit/StreamNoticesExport.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

// On failure returns false and leaves *device untouched. On success the caller holds a device that
// it cannot delete, since the destructor is private: term() ends it.
extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    tovansamples::LoopbackDevice* const made =
        new (std::nothrow) tovansamples::LoopbackDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

// Lets the channel reach offerStreamNotices() before open; without an accepted offer the device's
// thread polls at PollInterval instead.
TOVANDEVKIT_EXPORT_STREAM_NOTICES(tovansamples::LoopbackDevice)

TOVANDEVKIT_DESCRIBE_DEVICE(tovansamples::LoopbackSettings::options(),
                            "Loops what is written back to the input, from a thread of its own",
                            tovandevkit::Direction::PUSHING, tovandevkit::Direction::PUSHING)
