// The frames converter module's factory.
#include "FramesConverter.hpp"

#include <tovandevkit/FrameBlock.hpp>

#include <new>
#include <type_traits>

extern "C" TOVANPLUGIN_EXPORT bool createConverter(tovanplugin::IConverter** converter) {
    tovansamples::FramesConverter* const made = new (std::nothrow) tovansamples::FramesConverter();
    if (made == nullptr) {
        return false;
    }
    *converter = made;
    return true;
}

// Tells a host that this module's client data are FrameBlocks (see FRAME_BLOCK_LAYOUT_EXPORT).
extern "C" TOVANPLUGIN_EXPORT int frameBlockLayout() { return tovandevkit::FRAME_BLOCK_LAYOUT; }
static_assert(std::is_same<decltype(&frameBlockLayout), tovandevkit::FrameBlockLayoutFcn>::value,
              "the export is what FrameBlock.hpp says");
