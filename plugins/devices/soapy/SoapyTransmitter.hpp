#pragma once

#include "StreamFormat.hpp"

#include <tovanplugin/IDataBuffer.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSink.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace SoapySDR {
class Device;
class Stream;
} // namespace SoapySDR

namespace tovansamples {

// The device's output side, pulled: between begin and end its own thread takes each buffer the
// client wrote out of the channel's data source, converts its samples to the stream's format
// (floats to integers at full scale, see convertSamples) and writes them to the SoapySDR stream,
// the last of a buffer that ends the stream with SOAPY_SDR_END_BURST. A complex format takes
// buffers of I/Q pairs (an even count). Underflows that the stream reports are sent as warnings,
// at most once a second with their count; a buffer that is no devkit buffer, or an odd count for
// a complex format, is dropped with a warning; any error of the stream but a timeout sends an
// error message and ends the output (isDeviceDone).
class SoapyTransmitter : public tovanplugin::device::IDataSink {
public:
    struct Totals {
        unsigned long long frames = 0;
        unsigned long long underflows = 0;
    };

    explicit SoapyTransmitter(tovanplugin::channel::IControl& control) : control(control) {}
    ~SoapyTransmitter() override;
    SoapyTransmitter(const SoapyTransmitter&) = delete;
    SoapyTransmitter& operator=(const SoapyTransmitter&) = delete;

    // Sets up and activates the stream of channel in format and starts the thread. Client's
    // thread, with the thread stopped.
    void begin(SoapySDR::Device& device, std::size_t channel, const StreamFormat& format);
    // Says the output is done without a stream (the device opened for input only).
    void beginWithoutStream() { done = true; }
    // Stops the thread, then deactivates and closes the stream. Client's thread.
    Totals end();

    bool isDeviceDone() override { return done; }
    tovanplugin::device::IPolledOutput* getPolledOutput() override { return nullptr; }

private:
    void loop();
    bool send(const tovanplugin::IDataBuffer& buffer);
    bool writeAll(const unsigned char* bytes, std::size_t frames, bool endsBurst);
    void checkUnderflow();
    void warn(const char* identifier, const std::string& text);
    void fail(int code);

    tovanplugin::channel::IControl& control;
    SoapySDR::Device* device = nullptr;
    SoapySDR::Stream* stream = nullptr;
    const StreamFormat* format = nullptr;
    std::vector<unsigned char> converted;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
    // The thread's own, read by end() after the join.
    bool statusSupported = true;
    unsigned long long unreportedUnderflows = 0;
    std::chrono::steady_clock::time_point lastUnderflowReport{};
    Totals totals;
};

} // namespace tovansamples
