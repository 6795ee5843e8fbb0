#include "AudioInput.hpp"

#include <tovandevkit/SampleBuffer.hpp>

#include <cstring>

namespace tovansamples {

using tovandevkit::ElementType;
using tovandevkit::SampleDescription;

namespace {

template <typename T>
tovandevkit::SampleBufferBase* bufferOf(const unsigned char* bytes, std::size_t count) {
    auto* const buffer = new tovandevkit::SampleBuffer<T>(count);
    std::memcpy(buffer->data(), bytes, count * sizeof(T));
    return buffer;
}

tovandevkit::SampleBufferBase* makeBuffer(ElementType type, const unsigned char* bytes,
                                          std::size_t count) {
    switch (type) {
    case ElementType::INT16:
        return bufferOf<std::int16_t>(bytes, count);
    case ElementType::INT32:
        return bufferOf<std::int32_t>(bytes, count);
    default:
        return bufferOf<float>(bytes, count);
    }
}

} // namespace

void AudioInput::begin(AudioStream* input, ElementType elementType) {
    stream = input;
    type = elementType;
    queueLoss = 0;
    deviceLoss = 0;
    overflowPending = false;
    deviceLossKnown = true;
    refused = 0;
    if (stream != nullptr) {
        scratch.assign(stream->inputBlockBytes(), 0);
    }
    done = stream == nullptr;
}

std::size_t AudioInput::deliver() {
    if (stream == nullptr || done) {
        return 0;
    }
    std::size_t delivered = 0;
    InputBlock block;
    while (stream->takeInput(block, scratch.data(), scratch.size())) {
        deliverBlock(block);
        ++delivered;
    }
    return delivered;
}

void AudioInput::deliverBlock(const InputBlock& block) {
    const StreamLayout& layout = stream->layout();
    const std::size_t channels = static_cast<std::size_t>(layout.channels);
    const std::size_t count = block.frames * channels;
    tovandevkit::SampleBufferBase* const buffer = makeBuffer(type, scratch.data(), count);
    buffer->setFirstSampleTime(block.firstSampleTime, tovandevkit::SampleClock::HOST_MONOTONIC);
    buffer->setSampleRate(layout.rate);
    buffer->setChannelCount(layout.channels);
    noteDeviceLoss(block, channels);
    if (overflowPending || deviceLoss > 0) {
        buffer->markGap(deviceLossKnown ? deviceLoss : SampleDescription::LOST_COUNT_UNKNOWN,
                        tovandevkit::GapOrigin::DEVICE);
    }
    if (overflowPending) {
        buffer->markOverflow();
    }
    if (queueLoss > 0) {
        buffer->markGap(queueLoss, tovandevkit::GapOrigin::HOST_QUEUE);
    }
    if (control.getDataSink()->write(buffer)) { // the sink has taken the buffer in every case
        queueLoss = 0;
        deviceLoss = 0;
        overflowPending = false;
        deviceLossKnown = true;
    } else {
        queueLoss += count;
        refused += count;
    }
}

void AudioInput::noteDeviceLoss(const InputBlock& block, std::size_t channels) {
    if (block.overflowBefore) {
        overflowPending = true;
        deviceLossKnown = deviceLossKnown && block.overflowFrames > 0;
        deviceLoss += block.overflowFrames * channels;
    }
    deviceLoss += block.framesLostBefore * channels;
}

} // namespace tovansamples
