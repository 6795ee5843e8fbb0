#pragma once

#include <tovanplugin/device/IDevice.hpp>
#include <tovanplugin/device/IStreamNotices.hpp>
#include <tovanplugin/export.hpp>

// Defines the module's "getStreamNotices" for a device class that this module's createDevice
// makes. The class gives
//
//   tovanplugin::device::IStreamNotices* offerStreamNotices(unsigned int version);
//
// which answers with its notices for the version it knows, or null. The function casts the
// device back to DEVICE: the channel hands it only the device that this module's createDevice
// made. Use it once, at namespace scope of the module's source:
//
//   TOVANDEVKIT_EXPORT_STREAM_NOTICES(mydevices::MyDevice)
#define TOVANDEVKIT_EXPORT_STREAM_NOTICES(DEVICE)                                                  \
    extern "C" TOVANPLUGIN_EXPORT ::tovanplugin::device::IStreamNotices* getStreamNotices(         \
        ::tovanplugin::device::IDevice* device, unsigned int version) {                            \
        return device == nullptr ? nullptr                                                         \
                                 : static_cast<DEVICE*>(device)->offerStreamNotices(version);      \
    }
