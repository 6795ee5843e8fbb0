#include "FileInput.hpp"

#include "EventBatch.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/SampleBuffer.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tovansamples {

namespace {
constexpr double IDLE_POLL_SECONDS = 0.01;
constexpr double FAST_POLL_SECONDS = 0.001;
constexpr double LONGEST_POLL_SECONDS = 0.1;
} // namespace

FileInput::FileInput(tovanplugin::channel::IControl& control) : control(control) {}

void FileInput::begin(const FileSettings& settings,
                      std::unique_ptr<tovanrecording::RecordingReader> newReader) {
    std::lock_guard<std::mutex> guard(mutex);
    reader = std::move(newReader);
    next.reset();
    delivered = 0;
    readerCameBack = false;
    fast = settings.isFast();
    begun = true;
    serving = false;
    running = false;
    if (reader == nullptr) {
        return;
    }
    const tovanrecording::RecordingFormat& format = reader->format();
    const unsigned long long channels = format.channels;
    bufferSamples =
        static_cast<std::size_t>(std::max(channels, settings.bufferSize / channels * channels));
    frameRate = format.sampleRate > 0.0 ? format.sampleRate : settings.sampleRate;
    samplesRead = 0;
    next.reset(readBuffer());
    serving = true;
    running = true;
    pace.start(frameRate * static_cast<double>(channels));
}

unsigned long long FileInput::end() {
    std::lock_guard<std::mutex> guard(mutex);
    running = false;
    next.reset();
    reader.reset();
    return delivered;
}

bool FileInput::isDeviceDone() {
    std::lock_guard<std::mutex> guard(mutex);
    return isDone();
}

tovanplugin::device::IPolledInput* FileInput::getPolledInput() { return this; }

double FileInput::getPollInterval() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!running || next == nullptr) {
        return IDLE_POLL_SECONDS;
    }
    if (fast) {
        return FAST_POLL_SECONDS;
    }
    return std::min(pace.secondsUntil(delivered + next->getCount()), LONGEST_POLL_SECONDS);
}

bool FileInput::isDataAvailable() {
    std::lock_guard<std::mutex> guard(mutex);
    noteReaderCameBack();
    return isAvailable();
}

tovanplugin::IDataBuffer* FileInput::read() {
    EventBatch events;
    BufferHolder buffer;
    {
        std::lock_guard<std::mutex> guard(mutex);
        noteReaderCameBack();
        if (!isAvailable()) {
            return nullptr;
        }
        buffer = std::move(next);
        delivered += buffer->getCount();
        bool failed = false;
        try {
            next.reset(readBuffer());
        } catch (const bravok::BkException& error) {
            // The replay ends here and says why; the stream did not end, the file failed, so the
            // last buffer is no end of stream.
            next.reset();
            failed = true;
            events.add(
                new tovandevkit::MessageRecord("error", error.getIdentifier(), error.getMessage()));
        }
        if (next == nullptr && !failed) {
            buffer->markEndOfStream();
            events.add(new tovandevkit::MessageRecord("info", "tovan:file:replayDone",
                                                      "The replay of '" + reader->path() +
                                                          "' is done after " +
                                                          std::to_string(delivered) + " samples."));
        }
    }
    events.sendTo(control); // a throw releases the buffer, which the caller never received
    return buffer.release();
}

tovandevkit::SampleBufferBase* FileInput::readBuffer() {
    switch (reader->format().sampleFormat) {
    case tovandevkit::ElementType::FLOAT64:
        return readBufferOf<double>();
    case tovandevkit::ElementType::FLOAT32:
        return readBufferOf<float>();
    case tovandevkit::ElementType::INT32:
        return readBufferOf<std::int32_t>();
    case tovandevkit::ElementType::INT16:
        return readBufferOf<std::int16_t>();
    }
    return nullptr;
}

template <typename T>
tovandevkit::SampleBufferBase* FileInput::readBufferOf() {
    std::vector<T> samples(bufferSamples);
    const std::size_t count = reader->read(samples.data(), samples.size());
    if (count == 0) {
        return nullptr;
    }
    samples.resize(count);
    BufferHolder buffer(new tovandevkit::SampleBuffer<T>(std::move(samples)));
    describe(*buffer);
    samplesRead += count;
    return buffer.release();
}

// The file's channels and rate, and, when the file says when it began, the time of the buffer's
// first sample on the system clock.
void FileInput::describe(tovandevkit::SampleBufferBase& buffer) const {
    const tovanrecording::RecordingFormat& format = reader->format();
    const unsigned int channels = format.channels;
    buffer.setSampleRate(frameRate);
    if (buffer.getSampleCount() % channels == 0) { // a partial last frame says one channel
        buffer.setChannelCount(channels);
    }
    if (format.startNanoseconds.has_value()) {
        // The start is within 2^62 ns of 1970 (the reader's bound), and so is the offset here:
        // their sum cannot overflow.
        constexpr double LATEST_OFFSET = 4611686018427387904.0; // 2^62
        const double seconds = static_cast<double>(samplesRead / channels) / frameRate;
        const double offset = std::min(seconds * 1e9, LATEST_OFFSET);
        buffer.setFirstSampleTime(*format.startNanoseconds +
                                      static_cast<std::int64_t>(std::llround(offset)),
                                  tovandevkit::SampleClock::SYSTEM);
    }
}

bool FileInput::isAvailable() const {
    return running && next != nullptr && (fast || pace.due() >= delivered + next->getCount());
}

// The reader asks again only once it has passed the last buffer on, so a client that sees the
// device done and the stream empty has had every sample.
void FileInput::noteReaderCameBack() {
    if (running && next == nullptr) {
        readerCameBack = true;
    }
}

bool FileInput::isDone() const {
    return begun && (!serving || (next == nullptr && readerCameBack));
}

} // namespace tovansamples
