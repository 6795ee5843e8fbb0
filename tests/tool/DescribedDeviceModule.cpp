// A device module that describes itself through describeDevice and makes no device: what the
// tool reads of a description, without a device behind it. Built a second time with
// DESCRIPTION_IS_BROKEN, whose text is not a description.
#include <tovandevkit/DeviceDescription.hpp>
#include <tovanplugin/tovanplugin.hpp>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl*,
                                                tovanplugin::device::IDevice**) {
    return false;
}

extern "C" TOVANPLUGIN_EXPORT const char* describeDevice() {
#if defined(DESCRIPTION_IS_BROKEN)
    return R"({"contract": 1, "description": "half a description", "input": "sideways"})";
#else
    // One option of each type; the help of the last holds a character beyond ASCII (U+00B5).
    return R"({
  "contract": 1,
  "description": "A device that only describes itself",
  "input": "polled",
  "output": "pushing",
  "options": [
    {"name": "SampleRate", "type": "real", "min": 1, "max": 192000, "default": "48000",
     "help": "samples per second"},
    {"name": "BufferSize", "type": "whole", "min": 1, "max": 65536, "default": "256",
     "help": "samples per buffer"},
    {"name": "Waveform", "type": "word", "choices": ["sine", "square"], "default": "sine",
     "help": "the shape"},
    {"name": "Host", "type": "text", "default": "localhost", "help": "where to connect"},
    {"name": "Enabled", "type": "flag", "default": "true", "help": "on in \u00b5s"}
  ]
})";
#endif
}
