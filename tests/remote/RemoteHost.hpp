#pragma once

#include "ClientData.hpp"
#include "Eventually.hpp"

#include <tovancore/tovancore.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace remotetest {

// The events of a channel as "type identifier: text" lines, and property events by name. Any
// thread; records are released at once.
class EventLog : public tovancore::Channel::IEventHandler {
public:
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override {
        std::lock_guard<std::mutex> guard(mutex);
        messageLines.push_back(std::string(info->getType()) + " " + info->getIdentifier() + ": " +
                               info->getText());
        info->release();
    }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override {
        std::lock_guard<std::mutex> guard(mutex);
        propertyNames.push_back(info->getName());
        info->release();
    }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override {
        std::lock_guard<std::mutex> guard(mutex);
        customTypes.push_back(info->getType());
        info->release();
    }
    void dataReceived(unsigned int) override {}
    void dataSent(unsigned int) override {}

    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> guard(mutex);
        return messageLines;
    }
    std::vector<std::string> properties() const {
        std::lock_guard<std::mutex> guard(mutex);
        return propertyNames;
    }
    // Whether a message event of that identifier has come.
    bool has(const std::string& identifier) const {
        std::lock_guard<std::mutex> guard(mutex);
        return std::any_of(messageLines.begin(), messageLines.end(), [&](const std::string& line) {
            return line.find(" " + identifier + ":") != std::string::npos;
        });
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> messageLines;
    std::vector<std::string> propertyNames;
    std::vector<std::string> customTypes;
};

// A host of one device with the numeric converter: option values and custom properties as text,
// data as vectors of doubles.
class Host {
public:
    Host(const std::string& devicePath, unsigned int inputLimit, unsigned int outputLimit)
        : channel(std::make_unique<tovancore::Channel>(devicePath.c_str(), converter, events,
                                                       inputLimit, outputLimit)) {}
    ~Host() { channel.reset(); }

    std::map<std::string, std::string> init(const std::map<std::string, std::string>& options) {
        std::map<std::string, void*> values;
        for (const auto& option : options) {
            values[option.first] = const_cast<char*>(option.second.c_str());
        }
        std::map<std::string, void*> custom;
        std::map<std::string, std::string> properties;
        try {
            channel->init(values, custom);
        } catch (...) {
            for (const auto& property : custom) {
                tovanstream::takeText(property.second);
            }
            throw;
        }
        for (const auto& property : custom) {
            properties[property.first] = tovanstream::takeText(property.second);
        }
        return properties;
    }

    // Every sample read, in order, until there are at least count or the device is done and
    // nothing is queued; descriptions, when given, get what each buffer said.
    std::vector<double> read(std::size_t count, double seconds,
                             std::vector<tovandevkit::SampleDescription>* descriptions = nullptr) {
        std::vector<double> samples;
        tovancore::InputStream& input = *channel->getInputStream();
        fixture::eventually(
            [&] {
                std::vector<void*> data;
                unsigned int countRead = 0;
                input.read(1, data, countRead);
                for (void* datum : data) {
                    tovandevkit::SampleDescription description;
                    if (descriptions != nullptr && describer.of(datum, description)) {
                        descriptions->push_back(description);
                    }
                    const auto values = tovanstream::takeSamples(datum);
                    samples.insert(samples.end(), values->begin(), values->end());
                }
                return samples.size() >= count ||
                       (input.isDeviceDone() && input.getDataAvailable() == 0);
            },
            seconds);
        return samples;
    }

    // The counts the output stream took of one buffer of these samples.
    unsigned int write(const std::vector<double>& samples) {
        return channel->getOutputStream()->write({const_cast<std::vector<double>*>(&samples)});
    }

    tovancore::Converter converter{NUMERIC_CONVERTER_PATH};
    tovanstream::SampleDescriptions describer{NUMERIC_CONVERTER_PATH};
    EventLog events;
    std::unique_ptr<tovancore::Channel> channel;
};

} // namespace remotetest
