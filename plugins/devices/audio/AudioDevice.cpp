/*
 * Runs one PortAudio stream between an audio device and a channel, in one direction or both. init
 * reads the settings and describes the machine; open starts the stream and a thread whose loop
 * delivers received blocks through input and feeds output from the channel. That thread shares the
 * stream, the wake signal and the flags stopping, closing and failed with the caller. close and
 * term stop the stream before they join the thread. Stopping and releasing the stream run under a
 * time limit, because an audio server may never answer.
 */
#include "AudioDevice.hpp"

#include "EventBatch.hpp"

#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <string>

namespace tovansamples {

using tovandevkit::MessageRecord;
using tovandevkit::PropertyRecord;

namespace {

// The loop's wait between two rounds, in seconds: 20 ms at most, so it looks at the stream and the
// queues even when nothing wakes it.
constexpr double IDLE_SECONDS = 0.02;
// How long close and term wait for PortAudio to let go of a stream or of its hold.
constexpr double RELEASE_SECONDS = 3.0;

PaSampleFormat portAudioFormat(tovandevkit::ElementType type) {
    switch (type) {
    case tovandevkit::ElementType::INT16:
        return paInt16;
    case tovandevkit::ElementType::INT32:
        return paInt32;
    // Every element type but the two integer ones is streamed as 32-bit float.
    default:
        return paFloat32;
    }
}

std::string times(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " time" : " times");
}

} // namespace

AudioDevice::AudioDevice(tovanplugin::channel::IControl& control)
    : control(control), input(control), output(control) {}

AudioDevice::~AudioDevice() {
    // The thread uses the stream, so it must be joined before releaseAll gives the stream away.
    stopThread();
    releaseAll();
}

tovanplugin::device::IStreamNotices* AudioDevice::offerStreamNotices(unsigned int version) {
    // A host asking for any other version gets null and no notices, rather than an interface it
    // would misread.
    return version == tovanplugin::device::STREAM_NOTICES_VERSION ? this : nullptr;
}

std::string AudioDevice::machineDevices() {
    try {
        // A hold of its own, so this works without a device. It is declared before the catalog
        // because PortAudio must be initialized before the devices are read.
        const PortAudioLibrary library;
        const AudioCatalog catalog;
        if (catalog.entries().empty()) {
            return "none: this machine has no sound card and no audio server running";
        }
        return catalog.describe();
    } catch (const bravok::BkException& error) {
        return error.getMessage();
    }
}

void AudioDevice::init(const tovanplugin::device::PropertyList& options,
                       tovanplugin::device::PropertyList& customProperties) {
    settings = AudioSettings::options().read(settings, options);
    // Taken once and kept across close, so init and later opens share one hold; releaseAll gives
    // it up.
    if (!library) {
        library = std::make_shared<PortAudioLibrary>();
    }
    const AudioCatalog catalog;
    customProperties.push_back(new PropertyRecord("DeviceName", "audio"));
    customProperties.push_back(new PropertyRecord("Devices", catalog.describe()));
    // What the buffers will be, for a host that records them.
    customProperties.push_back(new PropertyRecord(
        "SampleRate", tovandevkit::realText(settings.sampleRate), tovandevkit::ValueType::REAL));
    customProperties.push_back(PropertyRecord::integer("Channels", settings.channels));
    customProperties.push_back(new PropertyRecord("SampleFormat", settings.sampleFormat));
    // On a machine without devices, init still succeeds as long as the options name none. A named
    // device or host API goes on to find, which throws if it is missing.
    if (settings.device.empty() && settings.hostApi.empty() && catalog.entries().empty()) {
        customProperties.push_back(new PropertyRecord("Device", "none"));
        return;
    }
    customProperties.push_back(new PropertyRecord(
        "Device", catalog.describe(catalog.find(settings.device, settings.hostApi))));
}

void AudioDevice::open(const tovanplugin::device::PropertyList& options) {
    // A joinable thread is the mark of an open device, so a second open changes nothing.
    if (thread.joinable()) {
        return;
    }
    settings = AudioSettings::options().read(settings, options);
    if (!library) {
        library = std::make_shared<PortAudioLibrary>();
    }
    const AudioCatalog catalog;
    const AudioCatalog::Entry& entry = catalog.find(settings.device, settings.hostApi);
    const StreamLayout layout = layoutFor(entry);
    stream = std::make_shared<AudioStream>(layout, wake);
    stream->start();
    // A null stream tells a side that it takes no part in this opening.
    input.begin(layout.input ? stream.get() : nullptr, settings.elementType());
    output.begin(layout.output ? stream.get() : nullptr, settings.elementType());
    // Counts are reported as differences from this baseline. One left from an earlier stream could
    // exceed the new counts, and the unsigned differences would wrap to huge numbers.
    reported = AudioStream::Counts{};
    lastReport = std::chrono::steady_clock::now();
    failed = false;
    stopping = false;
    // Left true by an earlier close, this would keep streamEnded from noticing a lost device.
    closing = false;
    // Started after the stream, both sides and the flags are set, since the loop uses them from
    // its first round.
    thread = std::thread(&AudioDevice::loop, this);
    const std::string sides = layout.input && layout.output ? "in and out"
                              : layout.input                ? "in"
                                                            : "out";
    control.sendMessageEvent(new MessageRecord(
        "info", "tovan:audio:opened",
        "Streaming " + sides + " on the audio device " + catalog.describe(entry) + " at " +
            tovandevkit::realText(layout.rate) + " Hz, " + std::to_string(layout.channels) +
            (layout.channels == 1 ? " channel" : " channels") + " of " + settings.sampleFormat +
            "."));
}

StreamLayout AudioDevice::layoutFor(const AudioCatalog::Entry& entry) const {
    StreamLayout layout;
    layout.device = entry.index;
    layout.channels = static_cast<int>(settings.channels);
    // A side runs only if it is wanted and the device has enough channels for it. With both
    // wanted, 2 channels on a device of 1 in and 2 out give an output-only stream; only when
    // neither side is left is the device refused.
    layout.input = settings.wantsInput() && entry.inputChannels >= layout.channels;
    layout.output = settings.wantsOutput() && entry.outputChannels >= layout.channels;
    if (!layout.input && !layout.output) {
        const std::string message = "The audio device " + AudioCatalog().describe(entry) +
                                    " has not " + std::to_string(layout.channels) +
                                    " channels to " +
                                    (settings.direction == "out"  ? "play"
                                     : settings.direction == "in" ? "record"
                                                                  : "record or play") +
                                    " (the options Channels and Direction).";
        throw bravok::BkException("tovan:audio:noDevice", message.c_str());
    }
    layout.rate = settings.sampleRate;
    layout.format = portAudioFormat(settings.elementType());
    layout.sampleBytes = static_cast<std::size_t>(Pa_GetSampleSize(layout.format));
    // A size of 0 leaves the block size to PortAudio, which may then vary it from callback to
    // callback.
    layout.framesPerBuffer = settings.bufferSize == 0
                                 ? paFramesPerBufferUnspecified
                                 : static_cast<unsigned long>(settings.bufferSize);
    layout.inputLatency = settings.latencySeconds(entry.lowInputLatency, entry.highInputLatency);
    layout.outputLatency = settings.latencySeconds(entry.lowOutputLatency, entry.highOutputLatency);
    return layout;
}

void AudioDevice::close() {
    if (!thread.joinable()) {
        return;
    }
    // Must come before the stream stops and while the thread still runs, because the stream is
    // what plays the ring empty.
    awaitOutputPlayed();
    // The stream first, so that the thread's last look takes every block the callback kept.
    stopStream(true);
    stopThread();
    // Only after the join, because the thread uses reported and lastReport too, without a lock.
    reportTroubles(true);
    // The totals are read before the sides end and the stream is dropped.
    const AudioStream::Counts counts = stream->counts();
    const std::uint64_t refused = input.refusedSamples();
    input.end();
    output.end();
    stream.reset();
    EventBatch events;
    // Set by the loop's catch on its own thread; after the join it can no longer change.
    if (failed) {
        events.add(new MessageRecord(
            "error", "tovan:audio:threadFailed",
            "The audio device's thread stopped early on an exception from the channel."));
    }
    events.add(PropertyRecord::integer("FramesReceived", counts.framesIn));
    events.add(PropertyRecord::integer("FramesPlayed", counts.framesOut));
    events.add(PropertyRecord::integer("InputOverflows", counts.inputOverflows));
    events.add(PropertyRecord::integer("FramesLost", counts.ringFullFrames));
    events.add(PropertyRecord::integer("SamplesRefused", refused));
    events.add(PropertyRecord::integer("OutputUnderflows", counts.outputUnderflows));
    events.add(PropertyRecord::integer("SilentFrames", counts.silentFrames));
    events.add(new MessageRecord("info", "tovan:audio:closed",
                                 "Closed after receiving " + std::to_string(counts.framesIn) +
                                     " and playing " + std::to_string(counts.framesOut) +
                                     " frames."));
    events.sendTo(control);
}

void AudioDevice::term() {
    // Unlike close, term neither waits for the output to play out nor sends an event.
    stopStream(false);
    stopThread();
    // The destructor calls stopThread and releaseAll again; both find nothing left to do by then.
    releaseAll();
    delete this;
}

// What the output ring holds still plays out (bounded by the ring's duration), so that the end of
// what the client wrote is heard; what the channel's queue still holds is not waited for.
void AudioDevice::awaitOutputPlayed() {
    if (stream == nullptr || !stream->layout().output) {
        return;
    }
    // The limit is the ring's duration plus half a second: a ring of 0.2 s is given up after 0.7
    // s. The loop also ends when the stream stops running, since nothing would empty the ring any
    // more.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration<double>(stream->outputRingSeconds() + 0.5);
    while (!stream->outputPlayed() && stream->isRunning() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// tell: whether to warn of a stop given up on (not from term, where the channel takes no more
// events).
void AudioDevice::stopStream(bool tell) {
    // Set before the stop, so that the thread does not take this intended end for a lost device
    // and report streamEnded.
    closing = true;
    if (stream == nullptr) {
        return;
    }
    const bool stopped = BoundedRelease::run(
        // PortAudio's hold too: PortAudio must not end while the stream's stop still runs.
        [held = stream, hold = library] { held->stop(); }, RELEASE_SECONDS);
    if (!stopped && tell) {
        control.sendMessageEvent(new MessageRecord(
            "warning", "tovan:audio:stopAbandoned",
            "PortAudio did not stop the stream within " + tovandevkit::realText(RELEASE_SECONDS) +
                " s (its audio server does not answer); the device goes on without it."));
    }
}

// The stream and PortAudio's hold go on BoundedRelease's thread: PortAudio's end may wait for an
// audio server that no longer answers.
void AudioDevice::releaseAll() {
    // Moving the pointers out below leaves both null, so a repeated call returns here.
    if (stream == nullptr && library == nullptr) {
        return;
    }
    BoundedRelease::run(
        [held = std::move(stream), hold = std::move(library)]() mutable {
            // The stream goes first, while PortAudio is still held; the lambda is mutable so that
            // it may reset its captures in this order.
            held.reset();
            hold.reset();
        },
        RELEASE_SECONDS);
}

void AudioDevice::stopThread() {
    // Set before the post, so that the woken loop finds it true and ends instead of waiting again.
    stopping = true;
    wake.post();
    if (thread.joinable()) {
        thread.join();
    }
}

// An exception from the channel (the client's handler runs inside its calls) ends both sides
// rather than the process; close reports it.
void AudioDevice::loop() {
    try {
        while (!stopping) {
            input.deliver();
            output.feed();
            // The thread's function returns here, but the thread stays joinable, so a later close
            // still does its full work and sends the totals.
            if (streamEnded()) {
                return;
            }
            reportTroubles(false);
            wake.wait(IDLE_SECONDS);
        }
        // Takes the blocks that arrived after the last round's deliver, before the stream stopped.
        input.deliver();
    } catch (...) {
        failed = true;
        input.finish();
        output.finish();
    }
}

bool AudioDevice::streamEnded() {
    // Only a stream that stopped while nobody was closing it counts as ended by itself.
    if (closing || stream->isRunning()) {
        return false;
    }
    // What the stream received before it ended is handed over first; finish then closes the side.
    input.deliver();
    input.finish();
    output.finish();
    control.sendMessageEvent(new MessageRecord(
        "error", "tovan:audio:streamEnded",
        "The audio stream ended by itself (its device or audio server went away)."));
    return true;
}

// At most once a second, unless now: what went wrong since the last report.
void AudioDevice::reportTroubles(bool now) {
    const auto at = std::chrono::steady_clock::now();
    // Returning early leaves reported untouched, so troubles inside the second add up for the next
    // report instead of being lost.
    if (!now && at - lastReport < std::chrono::seconds(1)) {
        return;
    }
    const AudioStream::Counts counts = stream->counts();
    // The counts run over the stream's whole life, so the baseline is taken off: 5 overflows now
    // against 3 reported gives a warning of "2 times".
    const std::uint64_t overflows = counts.inputOverflows - reported.inputOverflows;
    const std::uint64_t lost = counts.ringFullFrames - reported.ringFullFrames;
    const std::uint64_t silences = counts.silences - reported.silences;
    const std::uint64_t underflows = counts.outputUnderflows - reported.outputUnderflows;
    if (overflows > 0 || lost > 0) {
        control.sendMessageEvent(new MessageRecord(
            "warning", "tovan:audio:inputOverflow",
            "The audio input overflowed " + times(overflows) + " and " + std::to_string(lost) +
                " frames found no room; the next buffers mark the gaps."));
    }
    if (silences > 0 || underflows > 0) {
        control.sendMessageEvent(new MessageRecord(
            "warning", "tovan:audio:outputStarved",
            "The audio output ran out of samples " + times(silences) + " (" +
                std::to_string(counts.silentFrames - reported.silentFrames) +
                " frames of silence played) and underflowed " + times(underflows) + "."));
    }
    // Moved forward even when nothing was wrong, so the next second is measured from this check.
    reported = counts;
    lastReport = at;
}

} // namespace tovansamples
