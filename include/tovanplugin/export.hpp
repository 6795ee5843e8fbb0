#pragma once

// Marks the factory functions that a plug-in module exports: "createDevice" in a device module,
// "createConverter" in a converter module, and a device module's optional "getStreamNotices"
// (device/IStreamNotices.hpp). Use it on an extern "C" definition:
//
//     extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl*,
//                                                     tovanplugin::device::IDevice**);
#if defined(_WIN32)
#define TOVANPLUGIN_EXPORT __declspec(dllexport)
#else
#define TOVANPLUGIN_EXPORT __attribute__((visibility("default")))
#endif
