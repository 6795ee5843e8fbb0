#pragma once

#include "WakeSignal.hpp"

#include <portaudio.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tovansamples {

// What the stream runs with: the PortAudio device, its sides, and the samples' layout.
struct StreamLayout {
    PaDeviceIndex device = paNoDevice;
    bool input = false;
    bool output = false;
    double rate = 0.0;
    int channels = 1;
    PaSampleFormat format = paFloat32;
    std::size_t sampleBytes = 4;
    unsigned long framesPerBuffer = paFramesPerBufferUnspecified;
    double inputLatency = 0.0;
    double outputLatency = 0.0;

    std::size_t frameBytes() const { return sampleBytes * static_cast<std::size_t>(channels); }
};

// One callback's input as the callback saw it, handed to the device's thread beside its samples.
struct InputBlock {
    std::uint32_t frames = 0;
    std::int64_t firstSampleTime = 0;   // the host's monotonic clock, in nanoseconds
    std::uint64_t framesLostBefore = 0; // callbacks' input that found the ring full
    bool overflowBefore = false;        // PortAudio said paInputOverflow
    std::uint64_t overflowFrames = 0;   // the frames that overflow lost, 0 when not known
};

// The PortAudio stream (one, full duplex when both sides are used) and what its callback shares
// with the device's thread. The callback runs on PortAudio's thread and never allocates or locks:
// input goes into a lock-free ring of bytes with one InputBlock per callback, output comes out of
// another ring, and what went wrong is counted in atomics. One thread (the device's) consumes the
// input rings and produces into the output ring; start and stop run on the client's thread while
// the device's thread is not running.
class AudioStream {
public:
    struct Counts {
        std::uint64_t inputOverflows = 0;   // paInputOverflow
        std::uint64_t ringFullFrames = 0;   // input frames the full ring refused
        std::uint64_t outputUnderflows = 0; // paOutputUnderflow
        std::uint64_t silentFrames = 0;     // output frames played as silence, once output began
        std::uint64_t silences = 0;         // times the output queue ran empty after playing
        std::uint64_t framesIn = 0;
        std::uint64_t framesOut = 0;
    };

    AudioStream(const StreamLayout& layout, WakeSignal& wake);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Opens and starts the stream; throws bravok::BkException "tovan:audio:streamError".
    void start();
    // Stops and closes the stream; the callback has returned for good when this returns.
    void stop();
    // False once PortAudio ended the stream by itself (its server went away).
    bool isRunning() const;

    const StreamLayout& layout() const { return shape; }
    Counts counts() const;

    // The device's thread: the next input block and its samples (blockBytes of them, which
    // must have room for the block's frames), false when none waits.
    bool takeInput(InputBlock& block, unsigned char* samples, std::size_t blockBytes);
    std::size_t inputBlockBytes() const;
    // The device's thread: puts up to bytes of whole frames into the output ring; how many went.
    std::size_t putOutput(const unsigned char* bytes, std::size_t count);
    std::size_t outputRoom() const;
    // Any thread: whether every frame put into the output ring has played.
    bool outputPlayed() const { return framesQueued.load() == framesOut.load(); }
    // How long the output ring takes to play when full.
    double outputRingSeconds() const;

private:
    static int onCallback(const void* input, void* output, unsigned long frames,
                          const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                          void* self);
    void keepInput(const void* input, unsigned long frames, const PaStreamCallbackTimeInfo& time,
                   PaStreamCallbackFlags flags);
    void playOutput(void* output, unsigned long frames, PaStreamCallbackFlags flags);
    std::int64_t firstSampleTime(unsigned long frames, const PaStreamCallbackTimeInfo& time) const;

    using ByteRing = boost::lockfree::spsc_queue<unsigned char>;
    using BlockRing = boost::lockfree::spsc_queue<InputBlock>;

    const StreamLayout shape;
    WakeSignal& wake;
    // Set by start, cleared by stop (which may run on a thread of BoundedRelease's while the
    // device's thread asks isRunning).
    std::atomic<PaStream*> stream{nullptr};
    std::unique_ptr<ByteRing> inputBytes;
    std::unique_ptr<BlockRing> inputBlocks;
    std::unique_ptr<ByteRing> outputBytes;

    // The callback's own: what the next block it keeps carries, and where output stands.
    std::uint64_t pendingLost = 0;
    bool pendingOverflow = false;
    std::uint64_t pendingOverflowFrames = 0;
    double lastAdcTime = 0.0;
    unsigned long lastFrames = 0;
    bool outputBegan = false;
    bool outputSilent = false;

    std::atomic<std::uint64_t> inputOverflows{0};
    std::atomic<std::uint64_t> ringFullFrames{0};
    std::atomic<std::uint64_t> outputUnderflows{0};
    std::atomic<std::uint64_t> silentFrames{0};
    std::atomic<std::uint64_t> silences{0};
    std::atomic<std::uint64_t> framesIn{0};
    std::atomic<std::uint64_t> framesOut{0};
    std::atomic<std::uint64_t> framesQueued{0}; // put into the output ring
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
                  "the callback counts in lock-free atomics");
};

} // namespace tovansamples
