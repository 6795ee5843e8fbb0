/*
 * Produces the waveform buffer by buffer, as the clock or the reader allows. begin resets the
 * counters and starts the clock; after that each poll compares the samples due with those
 * produced, and read makes the next buffer and moves the count on. The public methods take the
 * lock and the private helpers expect it held, since the mutex is not recursive.
 */
#include "SignalInput.hpp"

#include "EventBatch.hpp"

#include <tovandevkit/CustomRecord.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <algorithm>

namespace tovansamples {

namespace {
constexpr double IDLE_POLL_SECONDS = 0.01;
// Caps a long wait: at 1 sample a second with buffers of 100 the next one is some 100 seconds
// away, yet the poll comes after 0.1.
constexpr double LONGEST_POLL_SECONDS = 0.1;
} // namespace

SignalInput::SignalInput(tovanplugin::channel::IControl& control) : control(control) {}

void SignalInput::begin(const SignalSettings& newSettings) {
    std::lock_guard<std::mutex> guard(mutex);
    settings = newSettings;
    // The waveform keeps its own copy of the settings, so it has to be rebuilt for each session.
    waveform = std::make_unique<Waveform>(settings);
    produced = 0;
    readerCameBack = false;
    // SampleRate is at least 1, so this step is never zero and the loop in read() ends.
    nextReport = static_cast<unsigned long long>(settings.sampleRate);
    running = true;
    pace.start(settings.sampleRate);
}

unsigned long long SignalInput::end() {
    std::lock_guard<std::mutex> guard(mutex);
    running = false;
    return produced;
}

bool SignalInput::isDeviceDone() {
    std::lock_guard<std::mutex> guard(mutex);
    return isDone();
}

tovanplugin::device::IPolledInput* SignalInput::getPolledInput() { return this; }

double SignalInput::getPollInterval() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!running || isDone()) {
        return IDLE_POLL_SECONDS;
    }
    if (settings.isFast()) {
        return 0.0; // asked again only while the stream is full, and at once when room is made
    }
    return std::min(pace.secondsUntil(produced + nextBufferSize()), LONGEST_POLL_SECONDS);
}

bool SignalInput::isDataAvailable() {
    std::lock_guard<std::mutex> guard(mutex);
    noteReaderCameBack();
    return isAvailable();
}

// Returns null when no buffer is due. Events are gathered under the lock and sent after it is
// released, so a receiver that calls isDeviceDone() on this thread does not block on the mutex.
tovanplugin::IDataBuffer* SignalInput::read() {
    EventBatch events;
    tovanplugin::IDataBuffer* buffer = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex);
        noteReaderCameBack();
        if (!isAvailable()) {
            return nullptr;
        }
        const unsigned int count = nextBufferSize();
        // With TotalSamples 250 and BufferSize 100 the buffers hold 100, 100 and 50 samples, and
        // the third is marked last.
        const bool last = settings.totalSamples > 0 && produced + count >= settings.totalSamples;
        buffer = waveform->makeBuffer(produced, count, pace.timeOf(produced), last);
        produced += count;
        if (produced >= nextReport) {
            events.add(tovandevkit::PropertyRecord::integer("SamplesProduced", produced));
            // One event covers a buffer longer than a second: at rate 1000 a first buffer of 2500
            // samples sends 2500 once and moves nextReport from 1000 to 3000.
            while (nextReport <= produced) {
                nextReport += static_cast<unsigned long long>(settings.sampleRate);
            }
        }
        if (isExhausted()) {
            const std::string total = std::to_string(produced);
            events.add(
                new tovandevkit::MessageRecord("info", "tovan:signal:inputDone",
                                               "The input is done after " + total + " samples."));
            events.add(new tovandevkit::CustomRecord("tovan.signal.done", "input " + total));
        }
    }
    try {
        events.sendTo(control);
    } catch (...) {
        buffer->release(); // the caller never received it
        throw;
    }
    return buffer;
}

unsigned int SignalInput::nextBufferSize() const {
    unsigned long long size = settings.bufferSize;
    if (settings.totalSamples > 0) {
        // The inner min keeps the unsigned subtraction from wrapping; once all samples are
        // produced the size is 0.
        size = std::min(size, settings.totalSamples - std::min(produced, settings.totalSamples));
    }
    return static_cast<unsigned int>(size);
}

// A buffer is due only when its last sample is, not its first.
bool SignalInput::isAvailable() const {
    return running && !isExhausted() &&
           (settings.isFast() || pace.due() >= produced + nextBufferSize());
}

bool SignalInput::isExhausted() const {
    return settings.totalSamples > 0 && produced >= settings.totalSamples;
}

// The reader asks again only once it has passed the last buffer on (the input pump writes it
// into the stream before its next poll), so a client that sees the device done and the stream
// empty has had every sample.
void SignalInput::noteReaderCameBack() {
    if (isExhausted()) {
        readerCameBack = true;
    }
}

bool SignalInput::isDone() const { return isExhausted() && readerCameBack; }

} // namespace tovansamples
