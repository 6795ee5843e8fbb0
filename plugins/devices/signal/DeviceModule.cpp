// The signal device module's factory and description.
#include "SignalDevice.hpp"

#include <tovandevkit/DeviceDescriber.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

// Writes *device only on success; with a null control or a failed allocation it returns false and
// leaves the pointer as it was. The device handed out must be ended with term(), which deletes it,
// as its destructor is private.
extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    // The nothrow form reports a failed allocation of the device as null, which the check below
    // turns into false.
    tovansamples::SignalDevice* const made =
        new (std::nothrow) tovansamples::SignalDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

TOVANDEVKIT_DESCRIBE_DEVICE(tovansamples::SignalSettings::options(),
                            "A simulated signal: a waveform in, a consumer out, both paced by the "
                            "clock, or as fast as the host goes with Pace=fast",
                            tovandevkit::Direction::POLLED, tovandevkit::Direction::POLLED)
