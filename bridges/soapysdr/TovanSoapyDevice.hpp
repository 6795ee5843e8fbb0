#pragma once

#include "BridgeEvents.hpp"
#include "DeviceCatalog.hpp"
#include "InputReader.hpp"
#include "OutputWriter.hpp"

#include <tovancore/Channel.hpp>
#include <tovancore/Converter.hpp>

#include <SoapySDR/Device.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tovansoapy {

// A tovancore device as a SoapySDR device ("driver=tovan,device=signal,..."): a Channel on the
// device's module and the numeric converter, with one channel each way the device has. Every
// argument but driver, device and label is an option of the device, given to its init and to
// every open; so are the settings (listSettings and writeSetting, from the device's description)
// and the sample rate, frequency and gain where the device has an option "SampleRate",
// "Frequency" or "Gain". A change while a stream is active takes effect when the streams are
// next activated: the channel opens on the first activateStream and closes when the last stream
// is deactivated. Options of type text (paths, hosts, keys) are never taken from arguments or
// settings: SoapySDR's argument strings may come from a remote client. Thread-safe: SoapySDR
// applications read, write and tune from threads of their own.
class TovanSoapyDevice : public SoapySDR::Device {
public:
    TovanSoapyDevice(const CatalogEntry& entry, const std::string& converterPath,
                     const SoapySDR::Kwargs& args);
    ~TovanSoapyDevice() override;

    std::string getDriverKey() const override { return "tovan"; }
    std::string getHardwareKey() const override { return entry.name; }
    SoapySDR::Kwargs getHardwareInfo() const override;
    size_t getNumChannels(const int direction) const override;
    bool getFullDuplex(const int, const size_t) const override { return true; }

    std::vector<std::string> getStreamFormats(const int direction,
                                              const size_t channel) const override;
    std::string getNativeStreamFormat(const int direction, const size_t channel,
                                      double& fullScale) const override;
    SoapySDR::Stream* setupStream(const int direction, const std::string& format,
                                  const std::vector<size_t>& channels,
                                  const SoapySDR::Kwargs& args) override;
    void closeStream(SoapySDR::Stream* stream) override;
    size_t getStreamMTU(SoapySDR::Stream* stream) const override;
    int activateStream(SoapySDR::Stream* stream, const int flags, const long long timeNs,
                       const size_t numElems) override;
    int deactivateStream(SoapySDR::Stream* stream, const int flags,
                         const long long timeNs) override;
    int readStream(SoapySDR::Stream* stream, void* const* buffs, const size_t numElems, int& flags,
                   long long& timeNs, const long timeoutUs) override;
    int writeStream(SoapySDR::Stream* stream, const void* const* buffs, const size_t numElems,
                    int& flags, const long long timeNs, const long timeoutUs) override;

    void setSampleRate(const int direction, const size_t channel, const double rate) override;
    double getSampleRate(const int direction, const size_t channel) const override;
    SoapySDR::RangeList getSampleRateRange(const int direction,
                                           const size_t channel) const override;
    std::vector<std::string> listFrequencies(const int direction,
                                             const size_t channel) const override;
    void setFrequency(const int direction, const size_t channel, const std::string& name,
                      const double frequency, const SoapySDR::Kwargs& args) override;
    double getFrequency(const int direction, const size_t channel,
                        const std::string& name) const override;
    SoapySDR::RangeList getFrequencyRange(const int direction, const size_t channel,
                                          const std::string& name) const override;
    std::vector<std::string> listGains(const int direction, const size_t channel) const override;
    void setGain(const int direction, const size_t channel, const std::string& name,
                 const double value) override;
    double getGain(const int direction, const size_t channel,
                   const std::string& name) const override;
    SoapySDR::Range getGainRange(const int direction, const size_t channel,
                                 const std::string& name) const override;

    SoapySDR::ArgInfoList getSettingInfo() const override;
    void writeSetting(const std::string& key, const std::string& value) override;
    std::string readSetting(const std::string& key) const override;

private:
    struct BridgeStream;

    void setOption(const std::string& name, const std::string& value);
    std::string optionValue(const std::string& name) const;
    double realOption(const std::string& name) const;
    SoapySDR::Range optionRange(const std::string& name) const;
    std::map<std::string, void*> optionMap() const;

    CatalogEntry entry;
    BridgeEvents events;
    std::unique_ptr<tovancore::Converter> converter;
    std::unique_ptr<tovancore::Channel> channel;
    void* converterModule = nullptr;
    InputReader::Describe describe = nullptr;
    std::unique_ptr<InputReader> reader;
    std::unique_ptr<OutputWriter> writer;
    // Guards options, the lifecycle and activeStreams; readMutex and writeMutex the two
    // directions' state, so that a read that waits never holds up tuning or a write.
    mutable std::mutex mutex;
    std::mutex readMutex;
    std::mutex writeMutex;
    std::map<std::string, std::string> options;
    int activeStreams = 0;
};

} // namespace tovansoapy
