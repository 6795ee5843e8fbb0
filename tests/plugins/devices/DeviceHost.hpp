#pragma once

#include "SampleHost.hpp"

#include <tovancore/tovancore.hpp>
#include <tovandevkit/SampleDescription.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace devicetest {

using samplehost::Options;

// One device event as text, whichever thread sent it.
struct Event {
    std::string kind; // "message", "property" or "custom"
    std::string type; // of a message: info, warning, error
    std::string identifier;
    std::string text; // a message's sentence, a property's value
};

// Keeps every device event, converted with the numeric converter.
class EventLog : public tovancore::Channel::IEventHandler {
public:
    explicit EventLog(tovancore::Converter& converter) : converter(converter) {}

    void messageEventReceived(tovanplugin::IMessageInfo* info) override;
    void propertyEventReceived(tovanplugin::IPropertyInfo* info) override;
    void customEventReceived(tovanplugin::ICustomInfo* info) override;
    void dataReceived(unsigned int) override {}
    void dataSent(unsigned int) override {}

    std::vector<Event> events() const;
    // How many messages of this identifier ("tovan:tcp:connected") arrived.
    std::size_t count(const std::string& identifier) const;
    bool saw(const std::string& identifier) const { return count(identifier) > 0; }
    // Waits (bounded) until a message of this identifier arrived.
    bool awaitMessage(const std::string& identifier) const;
    // The last value of a property event, waiting (bounded) for one; "" when none came.
    std::string awaitProperty(const std::string& name) const;
    // Every event, one a line, for a failure's message.
    std::string dump() const;

private:
    void keep(Event event);

    tovancore::Converter& converter;
    mutable std::mutex mutex;
    std::vector<Event> kept;
};

// One input buffer's samples and what the buffer said about them, as the numeric converter's
// module describes the datum made from it.
struct DescribedBuffer {
    std::vector<double> samples;
    bool described = false;
    tovandevkit::SampleDescription description;
};

// A host of one device plug-in with the numeric converter: the channel, its events, reads until
// a count or the device's end, and writes of whole vectors. Closes and terms in its destructor.
class DeviceHost {
public:
    DeviceHost(const char* device, unsigned int inputLimit = 65536,
               unsigned int outputLimit = 65536);
    ~DeviceHost();
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    std::map<std::string, std::string> init(const Options& options);
    void open(const Options& options = {});
    void close() { channel.close(); }

    // Reads until at least count samples arrived or the device is done and the stream empty
    // (bounded); what arrived.
    std::vector<double> readSamples(std::size_t count);
    // As readSamples, buffer by buffer, each with its description.
    std::vector<DescribedBuffer> readDescribed(std::size_t count);
    // Reads whatever arrives within about seconds (for a stream that must stay empty).
    std::vector<double> readFor(double seconds);
    // Writes the samples in blocks of blockSize until all are accepted (bounded); true when
    // they were.
    bool writeSamples(const std::vector<double>& samples, std::size_t blockSize);
    bool inputDone();

    tovancore::Converter converter;
    EventLog log;
    tovancore::Channel channel;
};

// The identifier of the BkException that action throws, "" when none.
std::string failureOf(const std::function<void()>& action);

} // namespace devicetest
