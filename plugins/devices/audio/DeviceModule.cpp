// The audio device module's factory and description.
#include "AudioDevice.hpp"

#include <tovandevkit/DeviceDescriber.hpp>
#include <tovandevkit/StreamNoticesExport.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    // The device takes control by reference, so null has to be turned away before it is
    // dereferenced.
    if (control == nullptr) {
        return false;
    }
    // The nothrow form makes a failed allocation a null pointer, which becomes false here instead
    // of an exception crossing the C entry point. In both false cases *device is left unwritten.
    tovansamples::AudioDevice* const made = new (std::nothrow) tovansamples::AudioDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

TOVANDEVKIT_EXPORT_STREAM_NOTICES(tovansamples::AudioDevice)

TOVANDEVKIT_DESCRIBE_DEVICE(tovansamples::AudioSettings::options(),
                            "Sound cards and audio servers through PortAudio; this machine's "
                            "audio devices: " +
                                tovansamples::AudioDevice::machineDevices(),
                            tovandevkit::Direction::PUSHING, tovandevkit::Direction::PUSHING)
