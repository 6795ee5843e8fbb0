// The bench device module: a real plug-in whose device is made from tovanbench::deviceSettings().
#include "BenchDevice.hpp"

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl* control,
                                                tovanplugin::device::IDevice** device) {
    *device = new tovanbench::BenchDevice(control, tovanbench::deviceSettings());
    return true;
}
