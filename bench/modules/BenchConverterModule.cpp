// The bench converter module: a real plug-in whose converter does nothing.
#include "BenchConverter.hpp"

extern "C" TOVANPLUGIN_EXPORT bool createConverter(tovanplugin::IConverter** converter) {
    *converter = new tovanbench::BenchConverter();
    return true;
}
