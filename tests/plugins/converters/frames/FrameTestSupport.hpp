#pragma once

// What the frames converter's tests share: a block held as a client holds one, and devkit
// buffers made here as a device makes them.
#include <tovancore/tovancore.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/FrameBlock.hpp>
#include <tovandevkit/SampleBuffer.hpp>

#include <memory>
#include <vector>

namespace framestest {

using HeldBlock = std::unique_ptr<tovandevkit::FrameBlock, tovandevkit::FrameBlockDeleter>;
using HeldBuffer = std::unique_ptr<tovanplugin::IDataBuffer, tovandevkit::DataBufferDeleter>;

// The frames converter's block for buffer, which the caller owns.
inline HeldBlock blockOf(tovancore::Converter& converter, const tovanplugin::IDataBuffer* buffer) {
    return HeldBlock(static_cast<tovandevkit::FrameBlock*>(converter.convertDataToClient(buffer)));
}

// The values of a block as T (empty when the block holds another type).
template <typename T>
std::vector<T> valuesOf(const tovandevkit::FrameBlock& block) {
    const T* const values = block.samplesAs<T>();
    return values == nullptr ? std::vector<T>()
                             : std::vector<T>(values, values + block.valueCount());
}

// The values of a devkit buffer as T (empty when it holds another type).
template <typename T>
std::vector<T> valuesOf(const tovanplugin::IDataBuffer* buffer) {
    const tovandevkit::ISampleBuffer* const samples = tovandevkit::asSampleBuffer(buffer);
    const T* const values = samples == nullptr ? nullptr : tovandevkit::samplesAs<T>(*samples);
    return values == nullptr ? std::vector<T>()
                             : std::vector<T>(values, values + buffer->getCount());
}

// 0, 1, 2, ... as T.
template <typename T>
std::vector<T> counting(std::size_t count, int first = 0) {
    std::vector<T> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<T>(first + static_cast<int>(i));
    }
    return values;
}

} // namespace framestest
