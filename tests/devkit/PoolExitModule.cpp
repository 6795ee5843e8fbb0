// A module that makes devkit buffers and tells what its pool keeps, for the program that ends
// its last buffer after the module's static destructors have run (PoolExitProgram.cpp).
#include <tovandevkit/SampleBuffer.hpp>
#include <tovanplugin/export.hpp>

#include <cstddef>

extern "C" TOVANPLUGIN_EXPORT tovanplugin::IDataBuffer* poolExitMakeBuffer(unsigned int count) {
    return new tovandevkit::SampleBuffer<double>(count);
}

extern "C" TOVANPLUGIN_EXPORT std::size_t poolExitKeptBytes() {
    return tovandevkit::moduleBlockPool().countKeptBytes();
}

extern "C" TOVANPLUGIN_EXPORT bool poolExitIsClosed() {
    return tovandevkit::moduleBlockPool().isClosed();
}
