// The remote device module's factory and its description.
#include "RemoteDevice.hpp"

#include <tovandevkit/DeviceDescription.hpp>
#include <tovandevkit/StreamNoticesExport.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

// Exports the module's C entry points: one makes a RemoteDevice on the heap, the other returns its
// options as JSON text. The device keeps a reference to the control passed in, so that control
// must outlive it. The caller ends the device through term, which deletes it. On a false return
// the device pointer is left unwritten.
extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    if (control == nullptr) {
        return false;
    }
    // The nothrow form gives null when memory runs out, so that case becomes a false return
    // instead of an exception.
    tovansamples::RemoteDevice* const made =
        new (std::nothrow) tovansamples::RemoteDevice(*control);
    if (made == nullptr) {
        return false;
    }
    *device = made;
    return true;
}

TOVANDEVKIT_EXPORT_STREAM_NOTICES(tovansamples::RemoteDevice)

extern "C" TOVANPLUGIN_EXPORT const char* describeDevice() {
    // A string literal has static storage, so the caller must not free it. Defaults are quoted
    // even for numbers, while min and max are bare: MaxMemory runs from 1 MiB to 1 TiB and
    // defaults to 256 MiB.
    return R"({
  "contract": 1,
  "description": "a device on another machine, served by tovan-serve; other options go to it",
  "input": "pushing",
  "output": "pushing",
  "options": [
    {"name": "Url", "type": "text", "default": "", "help": "the server, tcp://HOST:PORT"},
    {"name": "Device", "type": "text", "default": "", "help": "the device's name on the server"},
    {"name": "ConnectTimeout", "type": "real", "min": 0.05, "max": 600, "default": "5",
     "help": "seconds to wait for the server's welcome"},
    {"name": "RequestTimeout", "type": "real", "min": 0.05, "max": 600, "default": "5",
     "help": "seconds to wait for each answer to init, open, close and term"},
    {"name": "Heartbeat", "type": "real", "min": 0.01, "max": 10, "default": "1",
     "help": "seconds between heartbeats; three silent ones end the link"},
    {"name": "Window", "type": "whole", "min": 1, "max": 4096, "default": "64",
     "help": "input buffers on the way at once"},
    {"name": "MaxMemory", "type": "whole", "min": 1048576, "max": 1099511627776,
     "default": "268435456",
     "help": "bytes of input held waiting for the input stream, and the largest message taken"},
    {"name": "ServerKey", "type": "text", "default": "",
     "help": "a file holding the server's public CURVE key"},
    {"name": "ClientKey", "type": "text", "default": "",
     "help": "a file holding this client's secret CURVE key"}
  ]
})";
}
