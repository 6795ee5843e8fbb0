// The file device module's factory and description.
#include "FileDevice.hpp"

#include <tovandevkit/DeviceDescriber.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

// A null control or a failed allocation returns false and leaves *device unwritten. A device
// handed out is ended through its term(), which deletes it.
extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    tovansamples::FileDevice* const made = new (std::nothrow) tovansamples::FileDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

// Both directions are declared POLLED, in keeping with FileInput, which serves its samples through
// getPolledInput and is asked when to poll next.
TOVANDEVKIT_DESCRIBE_DEVICE(tovansamples::FileSettings::options(),
                            "Replays a recording as input, or records the output to a file",
                            tovandevkit::Direction::POLLED, tovandevkit::Direction::POLLED)
