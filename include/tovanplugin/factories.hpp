#pragma once

#include <tovanplugin/IConverter.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>

namespace tovanplugin {

// "createDevice": fills *device and returns true, or returns false and hands over no object.
// control is the channel; the device keeps it and never deletes it.
using CreateDeviceFcn = bool (*)(channel::IControl* control, device::IDevice** device);

// "createConverter": fills *converter (null on entry) and returns true, or returns false and
// hands over no object.
using CreateConverterFcn = bool (*)(IConverter** converter);

} // namespace tovanplugin
