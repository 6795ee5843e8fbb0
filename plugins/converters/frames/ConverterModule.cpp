// The frames converter module's factory.
#include "FramesConverter.hpp"

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createConverter(tovanplugin::IConverter** converter) {
    tovansamples::FramesConverter* const made = new (std::nothrow) tovansamples::FramesConverter();
    if (made == nullptr) {
        return false;
    }
    *converter = made;
    return true;
}
