#include "SoapyReceiver.hpp"

#include "ActiveStream.hpp"

#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/SampleBuffer.hpp>

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>

#include <cstring>
#include <memory>
#include <string>

namespace tovansamples {

using tovandevkit::ElementType;
using tovandevkit::MessageRecord;

namespace {

// How long one read waits for the device: also how long end() waits for the thread at most.
constexpr long READ_TIMEOUT_US = 100000;

template <typename T>
tovandevkit::SampleBufferBase* bufferOf(const unsigned char* bytes, std::size_t count) {
    auto* const buffer = new tovandevkit::SampleBuffer<T>(count, tovandevkit::UNFILLED_SAMPLES);
    std::memcpy(buffer->data(), bytes, count * sizeof(T));
    return buffer;
}

tovandevkit::SampleBufferBase* makeBuffer(ElementType type, const unsigned char* bytes,
                                          std::size_t count) {
    switch (type) {
    case ElementType::FLOAT64:
        return bufferOf<double>(bytes, count);
    case ElementType::FLOAT32:
        return bufferOf<float>(bytes, count);
    case ElementType::INT32:
        return bufferOf<std::int32_t>(bytes, count);
    case ElementType::INT16:
        return bufferOf<std::int16_t>(bytes, count);
    }
    return nullptr;
}

} // namespace

SoapyReceiver::~SoapyReceiver() { end(); }

void SoapyReceiver::begin(SoapySDR::Device& soapy, std::size_t channel,
                          const StreamFormat& streamFormat, double sampleRate,
                          std::size_t bufferFrames) {
    device = &soapy;
    format = &streamFormat;
    rate = sampleRate;
    scratch.assign(bufferFrames * format->frameBytes(), 0);
    stream = ActiveStream::start(soapy, SOAPY_SDR_RX, format->name, channel);
    stopping = false;
    done = false;
    overflowPending = false;
    queueLoss = 0;
    unreportedOverflows = 0;
    totals = Totals{};
    thread = std::thread(&SoapyReceiver::loop, this);
}

SoapyReceiver::Totals SoapyReceiver::end() {
    stopping = true;
    if (thread.joinable()) {
        thread.join();
    }
    ActiveStream::stop(device, stream);
    return totals;
}

// An exception from the channel (the client's handler runs inside its calls) ends the input
// rather than the process.
void SoapyReceiver::loop() {
    const std::size_t capacity = scratch.size() / format->frameBytes();
    try {
        while (!stopping) {
            void* buffers[] = {scratch.data()};
            int flags = 0;
            long long timeNs = 0;
            const int read =
                device->readStream(stream, buffers, capacity, flags, timeNs, READ_TIMEOUT_US);
            if (read > 0) {
                deliver(static_cast<std::size_t>(read), flags, timeNs);
            } else if (read == SOAPY_SDR_OVERFLOW) {
                noteOverflow();
            } else if (read != SOAPY_SDR_TIMEOUT && read != 0) {
                fail(read);
                return;
            }
        }
    } catch (...) {
        done = true;
    }
}

void SoapyReceiver::deliver(std::size_t frames, int flags, long long timeNs) {
    const std::size_t count = frames * format->channels();
    tovandevkit::SampleBufferBase* const buffer =
        makeBuffer(format->elementType, scratch.data(), count);
    tovandevkit::SampleClock clock = tovandevkit::SampleClock::UNKNOWN;
    const std::int64_t time = firstSampleTime(frames, flags, timeNs, clock);
    buffer->setFirstSampleTime(time, clock);
    buffer->setSampleRate(rate);
    buffer->setChannelCount(format->channels());
    if (format->complex) {
        buffer->markComplexPairs();
    }
    if (overflowPending) {
        buffer->markGap(tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN,
                        tovandevkit::GapOrigin::DEVICE);
        buffer->markOverflow();
        overflowPending = false;
    }
    if (queueLoss > 0) {
        buffer->markGap(queueLoss, tovandevkit::GapOrigin::HOST_QUEUE);
        queueLoss = 0;
    }
    totals.frames += frames;
    if (!control.getDataSink()->write(buffer)) { // taken in every case
        queueLoss += count;
    }
}

std::int64_t SoapyReceiver::firstSampleTime(std::size_t frames, int flags, long long timeNs,
                                            tovandevkit::SampleClock& clock) const {
    if ((flags & SOAPY_SDR_HAS_TIME) != 0) {
        clock = tovandevkit::SampleClock::DEVICE;
        return timeNs;
    }
    clock = tovandevkit::SampleClock::HOST_MONOTONIC;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    const double span = rate > 0.0 ? static_cast<double>(frames) / rate * 1.0e9 : 0.0;
    return now - static_cast<std::int64_t>(span);
}

void SoapyReceiver::noteOverflow() {
    overflowPending = true;
    ++totals.overflows;
    ++unreportedOverflows;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastOverflowReport < std::chrono::seconds(1)) {
        return;
    }
    lastOverflowReport = now;
    const std::string text = "The device overflowed " + std::to_string(unreportedOverflows) +
                             (unreportedOverflows == 1 ? " time" : " times") +
                             "; its next buffer marks a gap of unknown size.";
    unreportedOverflows = 0;
    control.sendMessageEvent(new MessageRecord("warning", "tovan:soapy:overflow", text));
}

// The error is told before the input says it is done: a host that stops at the end has it.
void SoapyReceiver::fail(int code) {
    const std::string text =
        "The device's receive stream failed: " + std::string(SoapySDR::errToStr(code)) + ".";
    control.sendMessageEvent(new MessageRecord("error", "tovan:soapy:streamError", text));
    done = true;
}

} // namespace tovansamples
