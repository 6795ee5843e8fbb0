#pragma once

#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/FrameBlock.hpp>
#include <tovandevkit/ISampleBuffer.hpp>

#include <memory>

namespace tovansamples {

// The frame block that the frames converter hands out for one device buffer: the device's
// samples held through a share of that buffer, or a copy of them when the buffer cannot share
// (tovandevkit/FrameBlock.hpp). Made on the reading thread; the client owns it, and its
// release() may run on any thread, exactly once.
class DeviceFrameBlock final : public tovandevkit::FrameBlock {
public:
    // A new block of buffer's samples and description, which the caller owns; null when their
    // element type is one this devkit does not know. buffer stays the caller's: samples is its
    // devkit view (tovandevkit::readSampleBuffer).
    static DeviceFrameBlock* of(const tovanplugin::IDataBuffer& buffer,
                                const tovandevkit::ISampleBuffer& samples);

    // Gives the share of the device's buffer back and ends the block; drops any exception of
    // the buffer's release().
    void release() override;

private:
    DeviceFrameBlock() = default;
    ~DeviceFrameBlock() override = default; // ended by release() only

    void describe(const tovanplugin::IDataBuffer& buffer,
                  const tovandevkit::ISampleBuffer& samples);
    void copy(const tovandevkit::ISampleBuffer& samples, std::size_t valueBytes);

    // One of the two holds the samples: the device's buffer, shared, or a copy of its samples.
    std::unique_ptr<tovanplugin::IDataBuffer, tovandevkit::DataBufferDeleter> shared;
    std::unique_ptr<unsigned char[]> copied;
};

} // namespace tovansamples
