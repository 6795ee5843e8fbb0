// The converter module's factory.
#include "NumericConverter.hpp"

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createConverter(tovanplugin::IConverter** converter) {
    // The nothrow form turns a failed allocation into null, so no std::bad_alloc crosses the C
    // linkage boundary.
    tovansamples::NumericConverter* const made =
        new (std::nothrow) tovansamples::NumericConverter();
    if (made == nullptr) {
        return false;
    }
    *converter = made;
    return true;
}
