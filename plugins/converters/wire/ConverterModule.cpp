// The wire converter module's factory.
#include "WireConverter.hpp"

#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>

#include <new>

extern "C" TOVANPLUGIN_EXPORT bool createConverter(tovanplugin::IConverter** converter) {
    if (converter == nullptr) {
        return false;
    }
    *converter = new (std::nothrow) tovanserve::WireConverter();
    // A failed allocation has already stored null in the caller's pointer, so pointer and result
    // agree.
    return *converter != nullptr;
}
