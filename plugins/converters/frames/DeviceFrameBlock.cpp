/*
 * Builds a frame block from one device buffer. The factory refuses unknown element types, fills in
 * the description, then points the block at samples it keeps alive itself, through a share of the
 * buffer if there is one and otherwise through a private copy.
 */
#include "DeviceFrameBlock.hpp"

#include <tovandevkit/FullScaleConversion.hpp>

#include <cstring>

namespace tovansamples {

DeviceFrameBlock* DeviceFrameBlock::of(const tovanplugin::IDataBuffer& buffer,
                                       const tovandevkit::ISampleBuffer& samples) {
    const std::size_t valueBytes =
        tovandevkit::FullScaleConversion::bytesOf(samples.getElementType());
    if (valueBytes == 0) {
        return nullptr;
    }
    std::unique_ptr<DeviceFrameBlock, tovandevkit::FrameBlockDeleter> block(new DeviceFrameBlock());
    block->describe(buffer, samples);
    if (tovandevkit::ISampleBuffer* const share = tovandevkit::shareSampleBuffer(&buffer)) {
        block->shared.reset(share);
        // Read from the share, not from the caller's view, so the pointer lasts as long as the
        // block holds the share.
        block->samples = share->getSamples();
    } else {
        block->copy(samples, valueBytes);
    }
    return block.release();
}

void DeviceFrameBlock::release() { delete this; }

void DeviceFrameBlock::describe(const tovanplugin::IDataBuffer& buffer,
                                const tovandevkit::ISampleBuffer& samples) {
    description = tovandevkit::describeSamples(&buffer);
    elementType = samples.getElementType();
    deviceElementType = elementType;
    complexSamples = tovandevkit::hasComplexSamples(&buffer);
    // A complex sample takes two values: 12 values at 4 a frame are 3 frames of 2 complex
    // channels.
    channels = complexSamples ? description.channelCount / 2 : description.channelCount;
    frames = samples.getCount() / description.channelCount;
}

// The buffer's count, not frames * valuesPerFrame(): describeSamples() reads a channel count that
// does not divide the count as one channel, so the two agree.
void DeviceFrameBlock::copy(const tovandevkit::ISampleBuffer& samples, std::size_t valueBytes) {
    const std::size_t bytes = static_cast<std::size_t>(samples.getCount()) * valueBytes;
    // An empty buffer still gets one byte, which leaves samples non-null with zero frames.
    copied.reset(new unsigned char[bytes == 0 ? 1 : bytes]);
    if (bytes != 0) {
        std::memcpy(copied.get(), samples.getSamples(), bytes);
    }
    this->samples = copied.get();
}

} // namespace tovansamples
