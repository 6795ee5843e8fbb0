#pragma once

#include "Console.hpp"

#include <tovancore/Channel.hpp>
#include <tovancore/Converter.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace tovanstream {

// The tool's event handler. Device events are printed as they arrive (unless quiet), on the
// device's thread, and counted; a property event's value is converted to text by the converter
// (which must allow that on any thread, as the sample converter does). Each record is released
// before its call returns and none is kept: a record's code lives in the device's module, which
// the channel may unload once it is gone. The data notifications only wake the run's loop: they
// run while a pipe's lock is held.
class EventReporter : public tovancore::Channel::IEventHandler {
public:
    EventReporter(Console& console, tovancore::Converter& converter, bool quiet);

    // Returns when a data notification came since the last call, or after `wait`.
    void waitForData(std::chrono::duration<double> wait);

    unsigned long long messages() const { return messageCount.load(); }
    unsigned long long properties() const { return propertyCount.load(); }
    unsigned long long customs() const { return customCount.load(); }
    // The last value of each property event, by name.
    std::map<std::string, std::string> lastProperties() const;
    // The first message event of type "error": what failed the run. An empty identifier when
    // none came.
    struct DeviceError {
        std::string identifier;
        std::string text;
    };
    DeviceError firstError() const;

    void messageEventReceived(tovanplugin::IMessageInfo* const info) override;
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override;
    void customEventReceived(tovanplugin::ICustomInfo* const info) override;
    void dataReceived(unsigned int total) override;
    void dataSent(unsigned int total) override;

private:
    void dataMoved();

    Console& console;
    tovancore::Converter& converter;
    const bool quiet;
    std::atomic<unsigned long long> messageCount{0};
    std::atomic<unsigned long long> propertyCount{0};
    std::atomic<unsigned long long> customCount{0};
    mutable std::mutex mutex; // guards lastValues, error and dataPending
    std::condition_variable dataArrived;
    std::map<std::string, std::string> lastValues;
    DeviceError error;
    bool dataPending = false;
};

} // namespace tovanstream
