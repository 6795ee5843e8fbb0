/*
 * Simulates a consumer that drains samples at the sample rate. write takes a whole buffer,
 * measures its peak and adds to the count; the clock then decides how much of that count has
 * drained and whether there is room for more. begin must come first, as nothing is accepted while
 * the output is not running. The private helpers expect the lock to be held by the public method
 * that calls them.
 */
#include "SignalOutput.hpp"

#include "EventBatch.hpp"

#include <tovandevkit/CustomRecord.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tovansamples {

namespace {
constexpr double IDLE_POLL_SECONDS = 0.01;
constexpr double LONGEST_POLL_SECONDS = 0.1;
} // namespace

SignalOutput::SignalOutput(tovanplugin::channel::IControl& control) : control(control) {}

void SignalOutput::begin(const SignalSettings& newSettings) {
    std::lock_guard<std::mutex> guard(mutex);
    settings = newSettings;
    consumed = 0;
    peak = 0.0;
    nextReport = static_cast<unsigned long long>(settings.sampleRate);
    running = true;
    pace.start(settings.sampleRate);
}

SignalOutput::Totals SignalOutput::end() {
    std::lock_guard<std::mutex> guard(mutex);
    running = false;
    return Totals{consumed, peak};
}

bool SignalOutput::isDeviceDone() {
    std::lock_guard<std::mutex> guard(mutex);
    return isDone();
}

tovanplugin::device::IPolledOutput* SignalOutput::getPolledOutput() { return this; }

double SignalOutput::getPollInterval() {
    std::lock_guard<std::mutex> guard(mutex);
    // In these cases there is either no space at all or space already, so there is no moment on
    // the clock to wait for. The last test also keeps the subtraction below from wrapping.
    if (!running || isDone() || settings.isFast() || consumed < settings.bufferSize) {
        return IDLE_POLL_SECONDS;
    }
    // Space returns when fewer than BufferSize samples wait. With 250 taken and BufferSize 100
    // that is at sample 151, which leaves 99.
    const double wait = pace.secondsUntil(consumed - settings.bufferSize + 1);
    return std::min(wait, LONGEST_POLL_SECONDS);
}

bool SignalOutput::isSpaceAvailable() {
    std::lock_guard<std::mutex> guard(mutex);
    return hasSpace();
}

bool SignalOutput::write(tovanplugin::IDataBuffer* buffer) {
    // Filled under the lock and sent after it, so that the control is not called with the mutex
    // held.
    EventBatch events;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!hasSpace()) {
            return false; // the buffer stays the caller's
        }
        // Read before it is taken: a write that throws has not taken the buffer, and the
        // library releases it. From here on nothing throws, and the buffer ends with this call.
        const tovandevkit::ISampleBuffer& samples =
            tovandevkit::readSampleBuffer(*buffer, "tovan:signal");
        const std::unique_ptr<tovanplugin::IDataBuffer, tovandevkit::DataBufferDeleter> taken(
            buffer);
        measure(samples);
        // Buffers are counted whole, so the count may pass TotalSamples: with a total of 250, a
        // third buffer of 100 makes it 300 and the output done.
        consumed += samples.getCount();
        if (consumed >= nextReport) {
            events.add(tovandevkit::PropertyRecord::integer("SamplesConsumed", consumed));
            // Skips every second that this buffer has passed, so that a long buffer sends one
            // event and not several.
            while (nextReport <= consumed) {
                nextReport += static_cast<unsigned long long>(settings.sampleRate);
            }
        }
        if (isDone()) {
            const std::string total = std::to_string(consumed);
            events.add(
                new tovandevkit::MessageRecord("info", "tovan:signal:outputDone",
                                               "The output is done after " + total + " samples."));
            events.add(new tovandevkit::CustomRecord("tovan.signal.done", "output " + total));
        }
    }
    events.sendTo(control);
    return true;
}

bool SignalOutput::hasSpace() const {
    if (!running || isDone()) {
        return false;
    }
    if (settings.isFast()) {
        return true;
    }
    // The clock runs on when nothing is written, so due() can exceed what was taken. With 200
    // taken and 500 due, drained is 200 and nothing waits; without the min the unsigned difference
    // would wrap.
    const unsigned long long drained = std::min(consumed, pace.due());
    return consumed - drained < settings.bufferSize;
}

// Unlike the input, the output is done as soon as the count is reached, with no further poll
// needed.
bool SignalOutput::isDone() const {
    return settings.totalSamples > 0 && consumed >= settings.totalSamples;
}

// Samples of an element type that this devkit does not know are counted but not measured.
void SignalOutput::measure(const tovandevkit::ISampleBuffer& samples) {
    // scratch is a member so that its memory is reused from one buffer to the next.
    scratch.resize(samples.getCount());
    if (!tovandevkit::copySamplesAsDouble(samples, scratch.data())) {
        return;
    }
    for (const double value : scratch) {
        // A NaN sample leaves the peak as it is, because std::max keeps its first argument when
        // the comparison is false.
        peak = std::max(peak, std::fabs(value));
    }
}

} // namespace tovansamples
