#include "SoapyTransmitter.hpp"

#include "ActiveStream.hpp"

#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/MessageRecord.hpp>

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>

#include <memory>
#include <string>

namespace tovansamples {

using tovandevkit::MessageRecord;

namespace {

// How long one write waits for room, and how long the thread sleeps with nothing to send: also
// how long end() waits for the thread at most.
constexpr long WRITE_TIMEOUT_US = 100000;
constexpr auto IDLE = std::chrono::milliseconds(1);

} // namespace

SoapyTransmitter::~SoapyTransmitter() { end(); }

void SoapyTransmitter::begin(SoapySDR::Device& soapy, std::size_t channel,
                             const StreamFormat& streamFormat) {
    device = &soapy;
    format = &streamFormat;
    stream = ActiveStream::start(soapy, SOAPY_SDR_TX, format->name, channel);
    stopping = false;
    done = false;
    statusSupported = true;
    unreportedUnderflows = 0;
    totals = Totals{};
    thread = std::thread(&SoapyTransmitter::loop, this);
}

SoapyTransmitter::Totals SoapyTransmitter::end() {
    stopping = true;
    if (thread.joinable()) {
        thread.join();
    }
    ActiveStream::stop(device, stream);
    return totals;
}

// An exception from the channel (the client's handler runs inside its calls) ends the output
// rather than the process.
void SoapyTransmitter::loop() {
    try {
        while (!stopping) {
            const std::unique_ptr<tovanplugin::IDataBuffer, tovandevkit::DataBufferDeleter> buffer(
                control.getDataSource()->read());
            if (buffer == nullptr) {
                checkUnderflow();
                std::this_thread::sleep_for(IDLE);
            } else if (!send(*buffer)) {
                return;
            }
        }
    } catch (...) {
        done = true;
    }
}

// False once the stream failed.
bool SoapyTransmitter::send(const tovanplugin::IDataBuffer& buffer) {
    const tovandevkit::ISampleBuffer* const samples = tovandevkit::asSampleBuffer(&buffer);
    if (samples == nullptr) {
        warn("tovan:soapy:unreadableBuffer",
             "A buffer that no module of this devkit version made was dropped.");
        return true;
    }
    const std::size_t count = samples->getCount();
    if (count % format->channels() != 0) {
        warn("tovan:soapy:oddBuffer", "A buffer of " + std::to_string(count) +
                                          " samples holds no whole I/Q pairs and was dropped.");
        return true;
    }
    converted.resize(count * format->elementBytes());
    convertSamples(samples->getElementType(), samples->getSamples(), format->elementType,
                   converted.data(), count);
    const bool endsBurst = tovandevkit::describeSamples(&buffer).endOfStream;
    return writeAll(converted.data(), count / format->channels(), endsBurst);
}

bool SoapyTransmitter::writeAll(const unsigned char* bytes, std::size_t frames, bool endsBurst) {
    std::size_t written = 0;
    while (written < frames && !stopping) {
        const void* buffers[] = {bytes + written * format->frameBytes()};
        int flags = endsBurst ? SOAPY_SDR_END_BURST : 0;
        const int wrote =
            device->writeStream(stream, buffers, frames - written, flags, 0, WRITE_TIMEOUT_US);
        if (wrote > 0) {
            written += static_cast<std::size_t>(wrote);
            totals.frames += static_cast<unsigned long long>(wrote);
        } else if (wrote == SOAPY_SDR_UNDERFLOW) {
            ++totals.underflows;
            ++unreportedUnderflows;
        } else if (wrote != SOAPY_SDR_TIMEOUT && wrote != 0) {
            fail(wrote);
            return false;
        }
    }
    checkUnderflow();
    return true;
}

void SoapyTransmitter::checkUnderflow() {
    if (statusSupported) {
        std::size_t channels = 0;
        int flags = 0;
        long long timeNs = 0;
        const int status = device->readStreamStatus(stream, channels, flags, timeNs, 0);
        if (status == SOAPY_SDR_UNDERFLOW) {
            ++totals.underflows;
            ++unreportedUnderflows;
        } else if (status == SOAPY_SDR_NOT_SUPPORTED) {
            statusSupported = false;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (unreportedUnderflows == 0 || now - lastUnderflowReport < std::chrono::seconds(1)) {
        return;
    }
    lastUnderflowReport = now;
    warn("tovan:soapy:underflow", "The device ran out of samples to send " +
                                      std::to_string(unreportedUnderflows) +
                                      (unreportedUnderflows == 1 ? " time." : " times."));
    unreportedUnderflows = 0;
}

void SoapyTransmitter::warn(const char* identifier, const std::string& text) {
    control.sendMessageEvent(new MessageRecord("warning", identifier, text));
}

// The error is told before the output says it is done: a host that stops at the end has it.
void SoapyTransmitter::fail(int code) {
    const std::string text =
        "The device's transmit stream failed: " + std::string(SoapySDR::errToStr(code)) + ".";
    control.sendMessageEvent(new MessageRecord("error", "tovan:soapy:streamError", text));
    done = true;
}

} // namespace tovansamples
