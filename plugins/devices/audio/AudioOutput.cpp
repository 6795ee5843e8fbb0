#include "AudioOutput.hpp"

#include "SampleConversion.hpp"

#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/MessageRecord.hpp>

#include <memory>

namespace tovansamples {

void AudioOutput::begin(AudioStream* output, tovandevkit::ElementType elementType) {
    stream = output;
    type = elementType;
    pending.clear();
    sent = 0;
    done = stream == nullptr;
}

void AudioOutput::end() {
    stream = nullptr;
    pending.clear();
    sent = 0;
}

bool AudioOutput::feed() {
    if (stream == nullptr || done) {
        return false;
    }
    bool moved = false;
    while (stream->outputRoom() > 0) {
        if (sent == pending.size() && !takeNext()) {
            break;
        }
        const std::size_t went = stream->putOutput(pending.data() + sent, pending.size() - sent);
        sent += went;
        moved = moved || went > 0;
        if (went == 0) {
            break;
        }
    }
    return moved;
}

// False when the channel has no buffer for now.
bool AudioOutput::takeNext() {
    for (;;) {
        const std::unique_ptr<tovanplugin::IDataBuffer, tovandevkit::DataBufferDeleter> buffer(
            control.getDataSource()->read());
        if (buffer == nullptr) {
            return false;
        }
        const tovandevkit::ISampleBuffer* const samples = tovandevkit::asSampleBuffer(buffer.get());
        if (samples == nullptr) {
            warn("tovan:audio:unreadableBuffer",
                 "A buffer that no module of this devkit version made was dropped.");
            continue;
        }
        const std::size_t count = samples->getSampleCount();
        const std::size_t channels = static_cast<std::size_t>(stream->layout().channels);
        if (count % channels != 0) {
            warn("tovan:audio:oddBuffer",
                 "A buffer of " + std::to_string(count) + " samples holds no whole frames of " +
                     std::to_string(channels) + " channels and was dropped.");
            continue;
        }
        pending.resize(count * sampleBytes(type));
        convertSamples(samples->getElementType(), samples->getSamples(), type, pending.data(),
                       count);
        sent = 0;
        if (count > 0) {
            return true;
        }
    }
}

void AudioOutput::warn(const char* identifier, const std::string& text) {
    control.sendMessageEvent(new tovandevkit::MessageRecord("warning", identifier, text));
}

} // namespace tovansamples
