#pragma once

// What a device module may tell a host about itself before any device is made: an optional
// exported function that returns a description of the device's directions and options, so that
// a host (tovan-stream --list and --probe) can show them without guessing.
//
//   extern "C" TOVANPLUGIN_EXPORT const char* describeDevice();
//
// It returns UTF-8 JSON text owned by the module: static, never freed by the caller, and valid
// for as long as the module stays loaded (a host copies what it keeps before unloading). It may
// be called on any thread, before, after or without createDevice, makes no device and does not
// throw. The text is one object of this shape:
//
//   {
//     "contract": 1,                           // DESCRIPTION_CONTRACT below
//     "description": "one line for a person",
//     "input": "polled" | "pushing" | "none",  // polled: the device offers polled input;
//     "output": "polled" | "pushing" | "none", // pushing: it moves data itself (pulls output)
//     "options": [                             // what init accepts, in the device's order
//       {
//         "name": "SampleRate",
//         "type": "real" | "whole" | "word" | "text" | "flag",
//         "min": 1, "max": 10000000,           // real and whole only
//         "choices": ["sine", "square"],       // word only
//         "default": "48000",                  // the value as text, as an option would give it
//         "help": "one line"
//       }
//     ]
//   }
//
// "min", "max" and "choices" may be left out where they do not apply; every other member is
// required. A flag option takes "true" or "false". A host refuses a description whose "contract"
// is not one it knows, so the shape may only grow by members that a reader may ignore.
namespace tovandevkit {

// The exported name and the function's type.
constexpr const char* DESCRIBE_DEVICE_FCN = "describeDevice";
using DescribeDeviceFcn = const char* (*)();

// Raised only when a member of the description changes meaning or a required one is added.
constexpr unsigned int DESCRIPTION_CONTRACT = 1;

} // namespace tovandevkit
