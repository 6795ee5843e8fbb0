#pragma once

// A host of one device plug-in with the sample numeric converter, whose client data are
// std::vector<double>: the converter, a handler that keeps every event as text, and one channel.
// The suites that drive the sample plug-ins add their own reads and writes.
#include <tovancore/tovancore.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace samplehost {

using Options = std::map<std::string, std::string>;

// A text that a converter allocated, freed here; "(null)" for none.
inline std::string takeText(void* value) {
    const std::unique_ptr<char[]> text(static_cast<char*>(value));
    return text ? text.get() : "(null)";
}

// The options as the channel takes them; they point into options.
inline std::map<std::string, void*> valuesOf(const Options& options) {
    std::map<std::string, void*> values;
    for (const auto& option : options) {
        values[option.first] = const_cast<char*>(option.second.c_str());
    }
    return values;
}

// Inits the channel with the options; the device's custom properties, as text.
inline std::map<std::string, std::string> initChannel(tovancore::Channel& channel,
                                                      const Options& options) {
    std::map<std::string, void*> values = valuesOf(options);
    std::map<std::string, void*> custom;
    channel.init(values, custom);
    std::map<std::string, std::string> text;
    for (const auto& property : custom) {
        text[property.first] = takeText(property.second);
    }
    return text;
}

// Keeps every device event as text ("message error tovan:recording:corruptFile",
// "property SamplesProduced=50", "custom tovan.signal.done=input 55"), converted with the
// converter, from whichever thread sends it.
class TextEvents : public tovancore::Channel::IEventHandler {
public:
    explicit TextEvents(tovancore::Converter& converter) : converter(converter) {}

    void messageEventReceived(tovanplugin::IMessageInfo* const info) override {
        keep(std::string("message ") + info->getType() + " " + info->getIdentifier());
        info->release();
    }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override {
        keep(std::string("property ") + info->getName() + "=" +
             takeText(converter.convertPropertyToClient(info)));
        info->release();
    }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override {
        keep(std::string("custom ") + info->getType() + "=" +
             takeText(converter.convertCustomEvent(info)));
        info->release();
    }
    void dataReceived(unsigned int) override {}
    void dataSent(unsigned int) override {}

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> guard(mutex);
        return kept;
    }
    bool saw(const std::string& event) const {
        const std::vector<std::string> all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }

private:
    void keep(const std::string& event) {
        std::lock_guard<std::mutex> guard(mutex);
        kept.push_back(event);
    }

    tovancore::Converter& converter;
    mutable std::mutex mutex;
    std::vector<std::string> kept;
};

// Closes and terms the channel in its destructor.
class SampleHost {
public:
    SampleHost(const char* device, unsigned int inputLimit, unsigned int outputLimit)
        : converter(NUMERIC_CONVERTER_PATH), events(converter),
          channel(device, converter, events, inputLimit, outputLimit) {}
    ~SampleHost() {
        channel.close();
        channel.term();
    }
    SampleHost(const SampleHost&) = delete;
    SampleHost& operator=(const SampleHost&) = delete;

    // The device's custom properties, as text.
    std::map<std::string, std::string> init(const Options& options) {
        return initChannel(channel, options);
    }

    tovancore::Converter converter;
    TextEvents events;
    tovancore::Channel channel;
};

} // namespace samplehost
