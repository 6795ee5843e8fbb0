/*
 * Records the buffers a client writes, at the pace of a clock or as fast as they come. begin()
 * installs the writer and resets the counters; the polled calls then ask hasSpace(), and write()
 * passes each accepted buffer through record(), which converts it and hands it to the writer. A
 * buffer that cannot be recorded sets failed, which closes the side to further buffers until the
 * next begin(). The public calls that touch this state hold the mutex, and the private helpers
 * rely on that without locking themselves.
 */
#include "FileOutput.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovanrecording/SampleConversion.hpp>

#include <algorithm>

namespace tovansamples {

namespace {
constexpr double IDLE_POLL_SECONDS = 0.01;
constexpr double LONGEST_POLL_SECONDS = 0.1;
} // namespace

FileOutput::FileOutput(tovanplugin::channel::IControl& control) : control(control) {}

void FileOutput::begin(const FileSettings& settings,
                       std::unique_ptr<tovanrecording::RecordingWriter> newWriter) {
    std::lock_guard<std::mutex> guard(mutex);
    writer = std::move(newWriter);
    fast = settings.isFast();
    lead = settings.bufferSize;
    taken = 0;
    failed = false;
    begun = true;
    recording = writer != nullptr;
    running = recording;
    if (writer != nullptr) {
        // The clock counts samples across channels, as taken does, so the frame rate is multiplied
        // by the channel count: 1000 frames per second in 2 channels is 2000 samples per second.
        pace.start(writer->format().sampleRate * writer->format().channels);
    }
}

unsigned long long FileOutput::end(EventBatch& events) {
    std::lock_guard<std::mutex> guard(mutex);
    running = false;
    if (writer == nullptr) {
        return 0;
    }
    // Moving the writer out leaves the member null, so a second end() returns 0 and finishes
    // nothing twice. The local keeps it alive for the count below, also when finish() throws.
    const std::unique_ptr<tovanrecording::RecordingWriter> finished = std::move(writer);
    try {
        finished->finish();
        events.add(new tovandevkit::MessageRecord("info", "tovan:file:recorded",
                                                  "Recorded " +
                                                      std::to_string(finished->samplesWritten()) +
                                                      " samples to '" + finished->path() + "'."));
    } catch (const bravok::BkException& error) {
        events.add(
            new tovandevkit::MessageRecord("error", error.getIdentifier(), error.getMessage()));
    }
    return finished->samplesWritten();
}

bool FileOutput::isDeviceDone() {
    std::lock_guard<std::mutex> guard(mutex);
    return isDone();
}

tovanplugin::device::IPolledOutput* FileOutput::getPolledOutput() { return this; }

double FileOutput::getPollInterval() {
    std::lock_guard<std::mutex> guard(mutex);
    // The test taken < lead also protects the unsigned subtraction below from wrapping.
    if (!running || isDone() || fast || taken < lead) {
        return IDLE_POLL_SECONDS;
    }
    // Waits for the first sample whose passing makes room: with lead 1024 and taken 1024 that is
    // sample 1, after which 1023 are ahead and hasSpace() agrees.
    return std::min(pace.secondsUntil(taken - lead + 1), LONGEST_POLL_SECONDS);
}

bool FileOutput::isSpaceAvailable() {
    std::lock_guard<std::mutex> guard(mutex);
    return hasSpace();
}

bool FileOutput::write(tovanplugin::IDataBuffer* buffer) {
    EventBatch events;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!hasSpace()) {
            return false; // the buffer stays the caller's
        }
        taken += buffer->getCount();
        try {
            record(*buffer, events);
        } catch (...) {
            // Once accepted, the buffer is released exactly once, here or after the try.
            // Exceptions that record() does not turn into events arrive here.
            buffer->release();
            throw;
        }
        buffer->release();
    }
    // Sent with the mutex free, because it is not recursive: a client handler running inside the
    // send could otherwise not call back into this side.
    events.sendTo(control);
    return true;
}

// Only the devkit contract says what a buffer's samples are; any other buffer ends the
// recording rather than leaving a gap in it.
void FileOutput::record(const tovanplugin::IDataBuffer& buffer, EventBatch& events) {
    const tovandevkit::ISampleBuffer* const samples = tovandevkit::asSampleBuffer(&buffer);
    if (samples == nullptr) {
        failed = true;
        events.add(new tovandevkit::MessageRecord(
            "error", "tovan:file:unreadableBuffer",
            "The recording '" + writer->path() +
                "' ends here: a buffer was not made by a module of this devkit version."));
        return;
    }
    try {
        // Into the file's format first, at full scale between float and integer samples: the
        // writer's own conversion keeps values, which would round a float sample to -1, 0 or 1.
        const tovanrecording::SampleFormat fileFormat = writer->format().sampleFormat;
        const std::size_t count = samples->getCount();
        converted.resize(count * tovanrecording::sampleSize(fileFormat));
        tovanrecording::convertSamplesAtFullScale(samples->getSamples(), samples->getElementType(),
                                                  converted.data(), fileFormat, count);
        writer->write(converted.data(), count, fileFormat);
    } catch (const bravok::BkException& error) {
        failed = true;
        events.add(
            new tovandevkit::MessageRecord("error", error.getIdentifier(), error.getMessage()));
    }
}

bool FileOutput::hasSpace() const {
    if (!running || isDone()) {
        return false;
    }
    if (fast) {
        return true;
    }
    // The clock runs on while nothing is written, so due() can pass taken. Capping it keeps the
    // difference from wrapping: taken 500 and due 800 give 0 ahead, not a huge number.
    const unsigned long long drained = std::min(taken, pace.due());
    return taken - drained < lead;
}

bool FileOutput::isDone() const { return begun && (!recording || failed); }

} // namespace tovansamples
