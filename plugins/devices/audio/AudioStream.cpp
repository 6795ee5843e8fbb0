#include "AudioStream.hpp"

#include "PortAudioLibrary.hpp"

#include <tovandevkit/OptionReader.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace tovansamples {

namespace {

// The input ring holds a second of samples (at least 16 callbacks' worth); the output ring a
// twentieth of a second (at least 4 callbacks' worth), so that what the client writes plays soon.
std::size_t inputRingFrames(const StreamLayout& layout) {
    return std::max<std::size_t>(static_cast<std::size_t>(layout.rate),
                                 16 * static_cast<std::size_t>(layout.framesPerBuffer));
}

std::size_t outputRingFrames(const StreamLayout& layout) {
    return std::max<std::size_t>(static_cast<std::size_t>(layout.rate / 20.0),
                                 4 * static_cast<std::size_t>(layout.framesPerBuffer));
}

constexpr std::size_t INPUT_BLOCKS = 4096;

} // namespace

AudioStream::AudioStream(const StreamLayout& layout, WakeSignal& wake)
    : shape(layout), wake(wake),
      inputBytes(std::make_unique<ByteRing>(inputRingFrames(layout) * layout.frameBytes())),
      inputBlocks(std::make_unique<BlockRing>(INPUT_BLOCKS)),
      outputBytes(std::make_unique<ByteRing>(outputRingFrames(layout) * layout.frameBytes())) {}

AudioStream::~AudioStream() { stop(); }

void AudioStream::start() {
    PaStreamParameters in{};
    in.device = shape.device;
    in.channelCount = shape.channels;
    in.sampleFormat = shape.format;
    in.suggestedLatency = shape.inputLatency;
    PaStreamParameters out = in;
    out.suggestedLatency = shape.outputLatency;
    PaStream* opened = nullptr;
    PortAudioLibrary::check(Pa_OpenStream(&opened, shape.input ? &in : nullptr,
                                          shape.output ? &out : nullptr, shape.rate,
                                          shape.framesPerBuffer, paNoFlag, &onCallback, this),
                            "tovan:audio:streamError",
                            "open the stream at " + tovandevkit::realText(shape.rate) +
                                " Hz with " + std::to_string(shape.channels) + " channels");
    const PaError started = Pa_StartStream(opened);
    if (started != paNoError) {
        Pa_CloseStream(opened);
        PortAudioLibrary::check(started, "tovan:audio:streamError", "start the stream");
    }
    stream = opened;
}

void AudioStream::stop() {
    PaStream* const running = stream.exchange(nullptr);
    if (running == nullptr) {
        return;
    }
    Pa_AbortStream(running);
    Pa_CloseStream(running);
}

bool AudioStream::isRunning() const {
    PaStream* const running = stream.load();
    return running != nullptr && Pa_IsStreamActive(running) == 1;
}

AudioStream::Counts AudioStream::counts() const {
    Counts counted;
    counted.inputOverflows = inputOverflows.load();
    counted.ringFullFrames = ringFullFrames.load();
    counted.outputUnderflows = outputUnderflows.load();
    counted.silentFrames = silentFrames.load();
    counted.silences = silences.load();
    counted.framesIn = framesIn.load();
    counted.framesOut = framesOut.load();
    return counted;
}

bool AudioStream::takeInput(InputBlock& block, unsigned char* samples, std::size_t blockBytes) {
    if (!inputBlocks->pop(block)) {
        return false;
    }
    // The callback pushes a block's samples before the block itself: they are all there.
    const std::size_t bytes = std::min(blockBytes, block.frames * shape.frameBytes());
    inputBytes->pop(samples, bytes);
    return true;
}

std::size_t AudioStream::inputBlockBytes() const {
    return inputRingFrames(shape) * shape.frameBytes();
}

std::size_t AudioStream::putOutput(const unsigned char* bytes, std::size_t count) {
    const std::size_t whole =
        std::min(count, outputBytes->write_available()) / shape.frameBytes() * shape.frameBytes();
    const std::size_t went = outputBytes->push(bytes, whole);
    framesQueued.fetch_add(went / shape.frameBytes());
    return went;
}

double AudioStream::outputRingSeconds() const {
    return static_cast<double>(outputRingFrames(shape)) / shape.rate;
}

std::size_t AudioStream::outputRoom() const {
    return outputBytes->write_available() / shape.frameBytes() * shape.frameBytes();
}

int AudioStream::onCallback(const void* input, void* output, unsigned long frames,
                            const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                            void* self) {
    AudioStream& stream = *static_cast<AudioStream*>(self);
    if (input != nullptr && time != nullptr) {
        stream.keepInput(input, frames, *time, flags);
    }
    if (output != nullptr) {
        stream.playOutput(output, frames, flags);
    }
    stream.wake.post();
    return paContinue;
}

// PortAudio's thread. A block that finds no room is lost whole, and its frames are told with the
// next block that fits.
void AudioStream::keepInput(const void* input, unsigned long frames,
                            const PaStreamCallbackTimeInfo& time, PaStreamCallbackFlags flags) {
    framesIn.fetch_add(frames, std::memory_order_relaxed);
    if ((flags & paInputOverflow) != 0) {
        inputOverflows.fetch_add(1, std::memory_order_relaxed);
        // The frames missing between the last block and this one, where the clock tells them.
        const double expected = lastAdcTime + static_cast<double>(lastFrames) / shape.rate;
        const double missing = std::round((time.inputBufferAdcTime - expected) * shape.rate);
        const bool known = lastFrames > 0 && time.inputBufferAdcTime > 0.0 && missing > 0.0;
        pendingOverflowFrames = known && (!pendingOverflow || pendingOverflowFrames > 0)
                                    ? pendingOverflowFrames + static_cast<std::uint64_t>(missing)
                                    : 0;
        pendingOverflow = true;
    }
    lastAdcTime = time.inputBufferAdcTime;
    lastFrames = frames;
    const std::size_t bytes = frames * shape.frameBytes();
    if (inputBytes->write_available() < bytes || inputBlocks->write_available() < 1) {
        pendingLost += frames;
        ringFullFrames.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    InputBlock block;
    block.frames = static_cast<std::uint32_t>(frames);
    block.firstSampleTime = firstSampleTime(frames, time);
    block.framesLostBefore = pendingLost;
    block.overflowBefore = pendingOverflow;
    block.overflowFrames = pendingOverflowFrames;
    inputBytes->push(static_cast<const unsigned char*>(input), bytes);
    inputBlocks->push(block);
    pendingLost = 0;
    pendingOverflow = false;
    pendingOverflowFrames = 0;
}

// PortAudio's thread. Silence fills what the ring lacks; it is counted once something has played,
// so that a stream used for input only counts none.
void AudioStream::playOutput(void* output, unsigned long frames, PaStreamCallbackFlags flags) {
    if ((flags & paOutputUnderflow) != 0) {
        outputUnderflows.fetch_add(1, std::memory_order_relaxed);
    }
    const std::size_t wanted = frames * shape.frameBytes();
    unsigned char* const bytes = static_cast<unsigned char*>(output);
    const std::size_t got = outputBytes->pop(bytes, wanted);
    if (got > 0) {
        outputBegan = true;
        framesOut.fetch_add(got / shape.frameBytes(), std::memory_order_relaxed);
    }
    if (got == wanted) {
        outputSilent = false;
        return;
    }
    std::memset(bytes + got, 0, wanted - got);
    if (!outputBegan) {
        return;
    }
    silentFrames.fetch_add((wanted - got) / shape.frameBytes(), std::memory_order_relaxed);
    if (!outputSilent) {
        silences.fetch_add(1, std::memory_order_relaxed);
    }
    outputSilent = true;
}

// The input's first sample on the host's monotonic clock: now, less how long ago the stream's
// clock says the sample entered the converter; where the host API tells no time, less the
// block's duration.
std::int64_t AudioStream::firstSampleTime(unsigned long frames,
                                          const PaStreamCallbackTimeInfo& time) const {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    double age = time.currentTime - time.inputBufferAdcTime;
    if (time.inputBufferAdcTime <= 0.0 || time.currentTime <= 0.0 || age < 0.0 || age > 10.0) {
        age = static_cast<double>(frames) / shape.rate;
    }
    return now - static_cast<std::int64_t>(age * 1.0e9);
}

} // namespace tovansamples
