// A device and converter module whose factories report failure without throwing.
#include <tovanplugin/tovanplugin.hpp>

extern "C" TOVANPLUGIN_EXPORT bool createDevice(tovanplugin::channel::IControl*,
                                                tovanplugin::device::IDevice**) {
    return false;
}

extern "C" TOVANPLUGIN_EXPORT bool createConverter(tovanplugin::IConverter**) { return false; }
