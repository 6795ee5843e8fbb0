/*
 * Maps SoapySDR's calls onto one tovancore channel, which both directions share. Tuning calls and
 * settings only store option texts; the channel receives them at init and whenever it opens. The
 * first stream activated opens the channel and the last one deactivated closes it, while reads and
 * writes go through the reader and writer built on the channel's two streams. Where several locks
 * are needed they are taken in the order mutex, readMutex, writeMutex; a read or write takes just
 * the lock of its direction. Library errors become std::runtime_error in the constructor, and a
 * log line elsewhere, with an error code from the stream calls.
 */
#include "TovanSoapyDevice.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/OptionReader.hpp>

#include <SoapySDR/Errors.h>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tovansoapy {

namespace {

// The queues of the bridged channel, in counts (samples) each way.
constexpr unsigned int QUEUE_LIMIT = 1u << 20;

// The arguments that SoapySDR and its applications use for themselves. SoapySDRServer passes on
// its client's "remote" (the server's address) and adds "soapy_remote_no_deeper"; SoapySDR's
// own keys begin with "soapy".
bool isOwnArgument(const std::string& key) {
    // rfind with position 0 tests for a prefix only. These keys must be left out before setOption
    // sees them, since it throws for a name the device does not have.
    return key == "driver" || key == "device" || key == "label" || key == "remote" ||
           key.rfind("remote:", 0) == 0 || key.rfind("soapy", 0) == 0;
}

// A library error as SoapySDR applications expect errors: std::runtime_error with the text.
std::runtime_error failure(const bravok::BkException& error) {
    return std::runtime_error(std::string(error.getIdentifier()) + ": " + error.getMessage());
}

// Frees the texts that init hands back. They are deleted as char arrays, since deleting through
// void* is undefined; the map's pointers dangle afterwards, so it must not be read again.
void deleteTexts(std::map<std::string, void*>& properties) {
    for (auto& property : properties) {
        delete[] static_cast<char*>(property.second);
    }
}

// Types without a case of their own, such as word, are shown as strings. The type text does not
// get this far, because getSettingInfo skips it.
SoapySDR::ArgInfo::Type argType(const std::string& type) {
    if (type == "real") {
        return SoapySDR::ArgInfo::FLOAT;
    }
    if (type == "whole") {
        return SoapySDR::ArgInfo::INT;
    }
    if (type == "flag") {
        return SoapySDR::ArgInfo::BOOL;
    }
    return SoapySDR::ArgInfo::STRING;
}

} // namespace

// What SoapySDR's opaque Stream pointer really points to: setupStream creates it and closeStream
// deletes it. The format is borrowed from BridgeFormat and is not freed with the stream.
struct TovanSoapyDevice::BridgeStream {
    int direction;
    const BridgeFormat* format;
    // Read by the reading thread without the lock (SoapySDRServer reads from a thread of its
    // own while another activates).
    std::atomic<bool> active{false};
};

// Arguments are stored first, so an unknown option or one of type text throws before any module is
// loaded, and init sees all the accepted ones.
TovanSoapyDevice::TovanSoapyDevice(const CatalogEntry& device, const std::string& converterPath,
                                   const SoapySDR::Kwargs& args)
    : entry(device) {
    for (const auto& arg : args) {
        if (!isOwnArgument(arg.first)) {
            setOption(arg.first, arg.second);
        }
    }
    // The error may be the device's: it is copied, and the catch left, before the channel that
    // unloads the device's module goes.
    std::string failed;
    try {
        converter = std::make_unique<tovancore::Converter>(bravok::BkString(converterPath.c_str()));
        channel = std::make_unique<tovancore::Channel>(
            bravok::BkString(entry.path.c_str()), *converter, events, QUEUE_LIMIT, QUEUE_LIMIT);
        std::map<std::string, void*> properties;
        channel->init(optionMap(), properties);
        deleteTexts(properties);
    } catch (const bravok::BkException& error) {
        failed = failure(error).what();
    }
    if (!failed.empty()) {
        // The channel was built on the converter and goes before it. This must be done here, as
        // the destructor does not run when a constructor throws.
        channel.reset();
        converter.reset();
        throw std::runtime_error(failed);
    }
    // The converter's module is loaded already; this only finds its description export.
    converterModule = dlopen(converterPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // This second dlopen holds a reference of its own, which the destructor gives back. Without
    // the module or its export, describe stays null and the reader keeps default descriptions.
    if (converterModule != nullptr) {
        describe = reinterpret_cast<InputReader::Describe>(
            dlsym(converterModule, "describeConvertedSamples"));
    }
    // Both hold references into the channel, so they must be gone before the channel is.
    reader = std::make_unique<InputReader>(*channel->getInputStream(), describe);
    writer = std::make_unique<OutputWriter>(*channel->getOutputStream());
}

// The locks are held for closing and term only, and the inner block releases them before the
// mutexes are destroyed. Library errors are logged here, since an exception leaving a destructor
// would end the program.
TovanSoapyDevice::~TovanSoapyDevice() {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        const std::lock_guard<std::mutex> reading(readMutex);
        const std::lock_guard<std::mutex> writing(writeMutex);
        reader->clear();
        try {
            if (channel->isOpen()) {
                channel->close();
            }
            channel->term();
        } catch (const bravok::BkException& error) {
            SoapySDR::logf(SOAPY_SDR_ERROR, "tovan: %s: %s", error.getIdentifier(),
                           error.getMessage());
        }
    }
    // Users go before what they use: reader and writer refer to the channel's streams, and the
    // channel to the converter. The reader also holds a function of converterModule, which is
    // therefore closed last.
    reader.reset();
    writer.reset();
    channel.reset();
    converter.reset();
    if (converterModule != nullptr) {
        dlclose(converterModule);
    }
}

SoapySDR::Kwargs TovanSoapyDevice::getHardwareInfo() const {
    return {{"description", entry.description}, {"module", entry.path}};
}

size_t TovanSoapyDevice::getNumChannels(const int direction) const {
    return (direction == SOAPY_SDR_RX ? entry.hasInput : entry.hasOutput) ? 1 : 0;
}

std::vector<std::string> TovanSoapyDevice::getStreamFormats(const int, const size_t) const {
    return BridgeFormat::names();
}

std::string TovanSoapyDevice::getNativeStreamFormat(const int, const size_t,
                                                    double& fullScale) const {
    // Samples are kept as doubles between the channel and the application, so F64 is the native
    // format.
    fullScale = 1.0;
    return "F64";
}

// Only checks the request and creates an inactive handle; the channel is not opened until
// activateStream. An empty channel list passes and means channel 0, while a list holding 1 is
// refused.
SoapySDR::Stream* TovanSoapyDevice::setupStream(const int direction, const std::string& format,
                                                const std::vector<size_t>& channels,
                                                const SoapySDR::Kwargs&) {
    const BridgeFormat* const chosen = BridgeFormat::byName(format);
    if (chosen == nullptr) {
        throw std::runtime_error("tovan streams CF32, CS16, F32, F64 or S16, not " + format);
    }
    if (getNumChannels(direction) == 0) {
        throw std::runtime_error("the tovan device " + entry.name + " has no " +
                                 (direction == SOAPY_SDR_RX ? "input" : "output"));
    }
    for (const size_t each : channels) {
        if (each != 0) {
            throw std::runtime_error("the tovan device " + entry.name + " has channel 0 only");
        }
    }
    return reinterpret_cast<SoapySDR::Stream*>(new BridgeStream{direction, chosen});
}

void TovanSoapyDevice::closeStream(SoapySDR::Stream* stream) {
    // An active stream still counts in activeStreams; deleting it without this step would keep the
    // channel open after the last stream.
    if (reinterpret_cast<BridgeStream*>(stream)->active) {
        deactivateStream(stream, 0, 0);
    }
    delete reinterpret_cast<BridgeStream*>(stream);
}

// The same limit caps a write, so a longer one returns a short count and the application must
// offer the rest again.
size_t TovanSoapyDevice::getStreamMTU(SoapySDR::Stream*) const { return OutputWriter::MAX_FRAMES; }

int TovanSoapyDevice::activateStream(SoapySDR::Stream* handle, const int, const long long,
                                     const size_t) {
    BridgeStream& stream = *reinterpret_cast<BridgeStream*>(handle);
    const std::lock_guard<std::mutex> guard(mutex);
    // A repeated activation succeeds without being counted twice, which would keep the channel
    // open after the matching deactivation.
    if (stream.active) {
        return 0;
    }
    try {
        // The second direction finds the channel open and joins it, so options changed in between
        // wait until both streams have been inactive.
        if (!channel->isOpen()) {
            channel->open(optionMap());
        }
    } catch (const bravok::BkException& error) {
        SoapySDR::logf(SOAPY_SDR_ERROR, "tovan: %s: %s", error.getIdentifier(), error.getMessage());
        return SOAPY_SDR_STREAM_ERROR;
    }
    // Set only after the open succeeded, because a reader waiting in readStream goes on as soon as
    // it sees this. A failed open leaves the stream inactive and uncounted.
    stream.active = true;
    ++activeStreams;
    return 0;
}

int TovanSoapyDevice::deactivateStream(SoapySDR::Stream* handle, const int, const long long) {
    BridgeStream& stream = *reinterpret_cast<BridgeStream*>(handle);
    const std::lock_guard<std::mutex> guard(mutex);
    if (!stream.active) {
        return 0;
    }
    stream.active = false;
    // With input and output both active the count goes from 2 to 1 here and the channel stays
    // open; the second call reaches 0 and closes it.
    if (--activeStreams > 0) {
        return 0;
    }
    // Readers and writers leave first: the channel is closed while no call is inside it.
    const std::lock_guard<std::mutex> reading(readMutex);
    const std::lock_guard<std::mutex> writing(writeMutex);
    // Drops samples of this run, so that the next activation does not begin with old ones.
    reader->clear();
    try {
        channel->close();
    } catch (const bravok::BkException& error) {
        SoapySDR::logf(SOAPY_SDR_ERROR, "tovan: %s: %s", error.getIdentifier(), error.getMessage());
        return SOAPY_SDR_STREAM_ERROR;
    }
    return 0;
}

int TovanSoapyDevice::readStream(SoapySDR::Stream* handle, void* const* buffs,
                                 const size_t numElems, int& flags, long long& timeNs,
                                 const long timeoutUs) {
    const BridgeStream& stream = *reinterpret_cast<BridgeStream*>(handle);
    if (stream.direction != SOAPY_SDR_RX) {
        return SOAPY_SDR_STREAM_ERROR;
    }
    // A stream not yet active has no samples yet, as a radio's before it starts: SoapySDRServer
    // reads from the moment the stream is set up, and an error would reach its client.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs);
    // Checks once a millisecond until activateStream sets the flag. With a timeout of 0 an
    // inactive stream answers at once.
    while (!stream.active) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return SOAPY_SDR_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::lock_guard<std::mutex> reading(readMutex);
    try {
        // One buffer is enough, since setupStream accepts channel 0 only. Timeouts and overflows
        // are ordinary return values of the reader; just library errors arrive as exceptions.
        return reader->read(*stream.format, buffs[0], numElems, flags, timeNs, timeoutUs);
    } catch (const bravok::BkException& error) {
        SoapySDR::logf(SOAPY_SDR_ERROR, "tovan: %s: %s", error.getIdentifier(), error.getMessage());
        return SOAPY_SDR_STREAM_ERROR;
    }
}

int TovanSoapyDevice::writeStream(SoapySDR::Stream* handle, const void* const* buffs,
                                  const size_t numElems, int& flags, const long long,
                                  const long timeoutUs) {
    const BridgeStream& stream = *reinterpret_cast<BridgeStream*>(handle);
    flags = 0;
    // Unlike a read, a write to an inactive stream fails at once instead of waiting for the
    // activation.
    if (stream.direction != SOAPY_SDR_TX || !stream.active) {
        return SOAPY_SDR_STREAM_ERROR;
    }
    const std::lock_guard<std::mutex> writing(writeMutex);
    try {
        return writer->write(*stream.format, buffs[0], numElems, timeoutUs);
    } catch (const bravok::BkException& error) {
        SoapySDR::logf(SOAPY_SDR_ERROR, "tovan: %s: %s", error.getIdentifier(), error.getMessage());
        return SOAPY_SDR_STREAM_ERROR;
    }
}

void TovanSoapyDevice::setSampleRate(const int, const size_t, const double rate) {
    // Direction and channel are ignored: input and output share one rate. A device without this
    // option makes the call throw.
    setOption("SampleRate", tovandevkit::realText(rate));
}

double TovanSoapyDevice::getSampleRate(const int, const size_t) const {
    // Reads back the stored text or the default, not what the open channel uses, so a new rate
    // shows here before it takes effect.
    return realOption("SampleRate");
}

SoapySDR::RangeList TovanSoapyDevice::getSampleRateRange(const int, const size_t) const {
    return {optionRange("SampleRate")};
}

std::vector<std::string> TovanSoapyDevice::listFrequencies(const int, const size_t) const {
    // The name RF is only for display; setting and reading the frequency ignore the name they are
    // given.
    return entry.option("Frequency") != nullptr ? std::vector<std::string>{"RF"}
                                                : std::vector<std::string>{};
}

void TovanSoapyDevice::setFrequency(const int, const size_t, const std::string&,
                                    const double frequency, const SoapySDR::Kwargs&) {
    setOption("Frequency", tovandevkit::realText(frequency));
}

double TovanSoapyDevice::getFrequency(const int, const size_t, const std::string&) const {
    return realOption("Frequency");
}

SoapySDR::RangeList TovanSoapyDevice::getFrequencyRange(const int, const size_t,
                                                        const std::string&) const {
    return {optionRange("Frequency")};
}

std::vector<std::string> TovanSoapyDevice::listGains(const int, const size_t) const {
    // A device without the option lists no gain, which tells applications not to offer one;
    // setGain would throw.
    return entry.option("Gain") != nullptr ? std::vector<std::string>{"Gain"}
                                           : std::vector<std::string>{};
}

void TovanSoapyDevice::setGain(const int, const size_t, const std::string&, const double value) {
    setOption("Gain", tovandevkit::realText(value));
}

double TovanSoapyDevice::getGain(const int, const size_t, const std::string&) const {
    return realOption("Gain");
}

SoapySDR::Range TovanSoapyDevice::getGainRange(const int, const size_t, const std::string&) const {
    return optionRange("Gain");
}

SoapySDR::ArgInfoList TovanSoapyDevice::getSettingInfo() const {
    SoapySDR::ArgInfoList infos;
    for (const CatalogOption& option : entry.options) {
        // Options of type text are not offered, because setOption would refuse them.
        if (option.type == "text") {
            continue;
        }
        SoapySDR::ArgInfo info;
        info.key = option.name;
        info.name = option.name;
        info.value = option.defaultValue;
        info.description = option.help;
        info.type = argType(option.type);
        // A range needs both limits: 0 and 100 give Range(0, 100), but with one of them missing
        // the info keeps its default range.
        if (!option.min.empty() && !option.max.empty()) {
            info.range =
                SoapySDR::Range(std::atof(option.min.c_str()), std::atof(option.max.c_str()));
        }
        info.options = option.choices;
        infos.push_back(info);
    }
    return infos;
}

void TovanSoapyDevice::writeSetting(const std::string& key, const std::string& value) {
    setOption(key, value);
}

// An unknown key reads as empty text, whereas writing it throws.
std::string TovanSoapyDevice::readSetting(const std::string& key) const { return optionValue(key); }

// Kept for the next init or open; the device judges the value then. An option the device does
// not have, or one of type text, is refused here.
void TovanSoapyDevice::setOption(const std::string& name, const std::string& value) {
    const CatalogOption* const option = entry.option(name);
    if (option == nullptr) {
        throw std::runtime_error("the tovan device " + entry.name + " has no option " + name);
    }
    if (option->type == "text") {
        throw std::runtime_error("the option " + name + " of the tovan device " + entry.name +
                                 " names a file, host or key, and is not taken from SoapySDR");
    }
    // optionMap hands out pointers into these strings, so a value must not be replaced while the
    // channel is opening with them; activateStream holds the same lock. The entry needs none, as
    // it does not change after construction.
    const std::lock_guard<std::mutex> guard(mutex);
    options[name] = value;
}

std::string TovanSoapyDevice::optionValue(const std::string& name) const {
    const std::lock_guard<std::mutex> guard(mutex);
    const auto given = options.find(name);
    // A value that was set wins over the default of the description, even when it is empty.
    if (given != options.end()) {
        return given->second;
    }
    const CatalogOption* const option = entry.option(name);
    return option != nullptr ? option->defaultValue : "";
}

double TovanSoapyDevice::realOption(const std::string& name) const {
    double value = 0.0;
    // Text that does not parse as a number, such as an empty default, reads as 0.0.
    return tovandevkit::parseReal(optionValue(name).c_str(), value) ? value : 0.0;
}

SoapySDR::Range TovanSoapyDevice::optionRange(const std::string& name) const {
    const CatalogOption* const option = entry.option(name);
    if (option == nullptr || option->min.empty() || option->max.empty()) {
        // An option that is missing or lacks a limit gives the range 0 to 0, not an error.
        return SoapySDR::Range(0.0, 0.0);
    }
    return SoapySDR::Range(std::atof(option->min.c_str()), std::atof(option->max.c_str()));
}

// The option texts, as the numeric converter takes them: const char*, valid while options is
// unchanged (the caller holds the lock, or is the constructor).
std::map<std::string, void*> TovanSoapyDevice::optionMap() const {
    std::map<std::string, void*> map;
    // Holds only options that were set; defaults from the description are not passed on. The cast
    // is there because the map's type wants void*.
    for (const auto& option : options) {
        map[option.first] = const_cast<char*>(option.second.c_str());
    }
    return map;
}

} // namespace tovansoapy
