// A SoapySDR driver "tovanfixture" for the tests of the SoapySDR device: a receive stream of a
// counter as I/Q pairs (I = n, Q = -n) that misbehaves as its arguments say, and a transmit
// stream that keeps what it is given. Every call that tunes it is written, a line each, to the
// file that the argument "log" names.
//
//   frames=N        frames a read returns (default 100)
//   rate=R          the sample rate it reports (default 1000)
//   overflowAt=K    the K-th read (from 0) returns SOAPY_SDR_OVERFLOW instead of data
//   timeoutEvery=K  every K-th read returns SOAPY_SDR_TIMEOUT first
//   failAt=K        the K-th read returns SOAPY_SDR_STREAM_ERROR, and every read after it
//   hasTime=1       reads carry SOAPY_SDR_HAS_TIME, the first at 5 s on the device's clock
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Falls back to the default only when the key is absent. The text goes through atol, so a value
// that is no number reads as 0: "frames=abc" gives 0, not 100.
long argument(const SoapySDR::Kwargs& args, const char* key, long otherwise) {
    const auto found = args.find(key);
    return found == args.end() ? otherwise : std::atol(found->second.c_str());
}

// Two counts drive the receive side and must stay apart: one numbers the reads, which places the
// faults, the other numbers the frames delivered, which supplies the samples and the time. A read
// that returns an error leaves the frame count alone, so the samples carry on without a hole after
// an overflow or a timeout.
class FixtureDevice : public SoapySDR::Device {
public:
    // Reads are numbered from 0, so -1 as the default keeps overflowAt and failAt from matching;
    // timeoutEvery is off at 0.
    explicit FixtureDevice(const SoapySDR::Kwargs& args)
        : frames(argument(args, "frames", 100)), rate(argument(args, "rate", 1000)),
          overflowAt(argument(args, "overflowAt", -1)),
          timeoutEvery(argument(args, "timeoutEvery", 0)), failAt(argument(args, "failAt", -1)),
          hasTime(argument(args, "hasTime", 0) != 0),
          logPath(args.count("log") != 0 ? args.at("log") : "") {}

    std::string getDriverKey() const override { return "tovanfixture"; }
    std::string getHardwareKey() const override { return "counter"; }
    size_t getNumChannels(const int) const override { return 1; }
    // CU8 is listed although the refusal test expects the device under test to turn it down with
    // badFormat, naming all three formats in this order.
    std::vector<std::string> getStreamFormats(const int, const size_t) const override {
        return {SOAPY_SDR_CS16, SOAPY_SDR_CF32, "CU8"};
    }
    std::string getNativeStreamFormat(const int, const size_t, double& fullScale) const override {
        fullScale = 32768;
        return SOAPY_SDR_CS16;
    }
    std::vector<std::string> listAntennas(const int, const size_t) const override {
        return {"RX1", "RX2"};
    }
    std::vector<std::string> listGains(const int, const size_t) const override {
        return {"LNA", "VGA"};
    }
    SoapySDR::RangeList getSampleRateRange(const int, const size_t) const override {
        return {SoapySDR::Range(1000, 2000000)};
    }
    SoapySDR::ArgInfoList getSettingInfo() const override {
        SoapySDR::ArgInfo info;
        info.key = "biastee";
        return {info};
    }
    double getSampleRate(const int, const size_t) const override { return rate; }
    // The new rate also scales the times that later reads report. The log holds whole numbers, the
    // fraction cut off.
    void setSampleRate(const int, const size_t, const double value) override {
        rate = value;
        log("setSampleRate " + std::to_string(static_cast<long>(value)));
    }
    void setFrequency(const int, const size_t, const double value,
                      const SoapySDR::Kwargs&) override {
        log("setFrequency " + std::to_string(static_cast<long>(value)));
    }
    double getFrequency(const int, const size_t) const override { return 0.0; }
    void setGain(const int, const size_t, const double value) override {
        log("setGain " + std::to_string(static_cast<long>(value)));
    }
    // The name stands before the value, so "setGain LNA 20" can be told from the overall gain's
    // "setGain 20".
    void setGain(const int, const size_t, const std::string& name, const double value) override {
        log("setGain " + name + " " + std::to_string(static_cast<long>(value)));
    }
    void setAntenna(const int, const size_t, const std::string& name) override {
        log("setAntenna " + name);
    }
    void writeSetting(const std::string& key, const std::string& value) override {
        log("writeSetting " + key + " " + value);
    }

    SoapySDR::Stream* setupStream(const int direction, const std::string& format,
                                  const std::vector<size_t>&, const SoapySDR::Kwargs&) override {
        log("setupStream " + std::string(direction == SOAPY_SDR_RX ? "rx " : "tx ") + format);
        // The library's stream type is opaque, so the pointer really leads to the private Stream
        // below. The caller holds it until closeStream, which has to cast back to that same type
        // for the delete to destroy the format string.
        return reinterpret_cast<SoapySDR::Stream*>(new Stream{direction, format});
    }
    void closeStream(SoapySDR::Stream* stream) override {
        delete reinterpret_cast<Stream*>(stream);
    }
    int activateStream(SoapySDR::Stream*, const int, const long long, const size_t) override {
        return 0;
    }
    int deactivateStream(SoapySDR::Stream*, const int, const long long) override { return 0; }

    int readStream(SoapySDR::Stream* handle, void* const* buffs, const size_t numElems, int& flags,
                   long long& timeNs, const long) override {
        const Stream& stream = *reinterpret_cast<Stream*>(handle);
        // Paced a little, so that a test's reader keeps up and nothing is refused.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // An overflow uses up a number, a timeout gives its number back. With overflowAt=3, reads
        // 0 to 2 deliver, read 3 fails and read 4 delivers the fourth buffer.
        const long index = reads++;
        // With frames=10 and failAt=4, reads 0 to 3 deliver up to 40 frames, and the error then
        // repeats on each later call.
        if (failAt >= 0 && index >= failAt) {
            return SOAPY_SDR_STREAM_ERROR;
        }
        if (index == overflowAt) {
            return SOAPY_SDR_OVERFLOW;
        }
        // With timeoutEvery=2, read 0 times out, is retried as read 0 and delivers, read 1
        // delivers, and read 2 times out first again. Without timedOut the retry would time out
        // forever; without the decrement the timeouts would shift where overflowAt and failAt
        // strike.
        if (timeoutEvery > 0 && index % timeoutEvery == 0 && !timedOut) {
            timedOut = true;
            --reads;
            return SOAPY_SDR_TIMEOUT;
        }
        timedOut = false;
        // With frames=64 and room for 50, this read gives frames 0 to 49 and the next starts at
        // 50, so a short buffer loses nothing.
        const size_t count = std::min<size_t>(numElems, static_cast<size_t>(frames));
        for (size_t i = 0; i < count; ++i) {
            const long n = next + static_cast<long>(i);
            if (stream.format == SOAPY_SDR_CF32) {
                static_cast<float*>(buffs[0])[2 * i] = static_cast<float>(n);
                static_cast<float*>(buffs[0])[2 * i + 1] = static_cast<float>(-n);
            } else {
                // A 16-bit sample holds the counter only up to 32767, so a test that compares CS16
                // samples with frame numbers has to stop there.
                static_cast<std::int16_t*>(buffs[0])[2 * i] = static_cast<std::int16_t>(n);
                static_cast<std::int16_t*>(buffs[0])[2 * i + 1] = static_cast<std::int16_t>(-n);
            }
        }
        flags = 0;
        if (hasTime) {
            flags |= SOAPY_SDR_HAS_TIME;
            // This is the time of the buffer's first frame, so it must be worked out before next
            // moves on. At rate 1000 with next at 100 it gives 5000000000 + 100000000, which is
            // 5.1 s.
            timeNs = 5000000000LL +
                     static_cast<long long>(next) * 1000000000LL / static_cast<long long>(rate);
        }
        next += static_cast<long>(count);
        return static_cast<int>(count);
    }

    int writeStream(SoapySDR::Stream*, const void* const* buffs, const size_t numElems, int& flags,
                    const long long, const long) override {
        // The samples are taken as floats whatever format the stream was set up with, so a test
        // that writes has to open it as CF32 and pass at least one pair.
        const float* const samples = static_cast<const float*>(buffs[0]);
        // numElems counts pairs, and the first pair is logged in thousandths: 0.25, -0.5, 0, 0
        // becomes "writeStream 2 first 250 -500".
        log("writeStream " + std::to_string(numElems) + " first " +
            std::to_string(static_cast<long>(samples[0] * 1000)) + " " +
            std::to_string(static_cast<long>(samples[1] * 1000)) +
            ((flags & SOAPY_SDR_END_BURST) != 0 ? " end" : ""));
        underflowDue = true;
        return static_cast<int>(numElems);
    }

    // Each write arms one underflow and the next status call takes it; several writes between two
    // calls still yield a single one.
    int readStreamStatus(SoapySDR::Stream*, size_t&, int&, long long&, const long) override {
        if (underflowDue) {
            underflowDue = false;
            return SOAPY_SDR_UNDERFLOW;
        }
        return SOAPY_SDR_TIMEOUT;
    }

private:
    struct Stream {
        int direction;
        std::string format;
    };

    // The file is opened to append and closed again for each line, so a line is there to be read
    // once the call returns. The lock keeps lines from different threads whole.
    void log(const std::string& line) const {
        if (logPath.empty()) {
            return;
        }
        const std::lock_guard<std::mutex> guard(logMutex);
        std::ofstream(logPath, std::ios::app) << line << '\n';
    }

    const long frames;
    double rate;
    const long overflowAt;
    const long timeoutEvery;
    const long failAt;
    const bool hasTime;
    const std::string logPath;
    mutable std::mutex logMutex;
    long reads = 0;
    long next = 0;
    bool timedOut = false;
    bool underflowDue = false;
};

// Answers only when the driver is asked for by name, so a search for another driver, or for none
// in particular, does not turn up the fixture.
SoapySDR::KwargsList findFixture(const SoapySDR::Kwargs& args) {
    const auto driver = args.find("driver");
    if (driver == args.end() || driver->second != "tovanfixture") {
        return {};
    }
    return {{{"driver", "tovanfixture"}, {"label", "the tests' counter"}}};
}

// The library owns the device from here and deletes it when it is unmade.
SoapySDR::Device* makeFixture(const SoapySDR::Kwargs& args) { return new FixtureDevice(args); }

// Constructing this object as the module loads is what makes the driver known to SoapySDR; the ABI
// version lets the library refuse a module built against an incompatible one.
const SoapySDR::Registry registration("tovanfixture", &findFixture, &makeFixture,
                                      SOAPY_SDR_ABI_VERSION);

} // namespace
