#pragma once

#include <tovancore/Channel.hpp>
#include <tovancore/Converter.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace tovanpython {

// One event of the device, copied out of its record: nothing of the device's module is kept.
struct Event {
    enum class Kind { MESSAGE, PROPERTY, CUSTOM };
    Kind kind;
    std::string type;       // message and custom events
    std::string identifier; // message events
    std::string text;       // a message's text; a property's or custom event's value, converted
    std::string name;       // property events
};

// The channel's event handler for a Python host. The device's and the pumps' threads call it;
// it never runs Python code and never takes the interpreter's lock: each record is copied out
// (its value converted by the numeric converter's contract: a new[] text) and released inside the
// call, and the copy queued under a mutex of its own. The Python thread takes the queue with
// drain() inside the package's own calls. dataReceived and dataSent, which run under the pipe's
// lock, only count.
class EventQueue : public tovancore::Channel::IEventHandler {
public:
    explicit EventQueue(tovancore::Converter& converter) : converter(converter) {}

    void messageEventReceived(tovanplugin::IMessageInfo* const info) override;
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override;
    void customEventReceived(tovanplugin::ICustomInfo* const info) override;
    void dataReceived(unsigned int total) override;
    void dataSent(unsigned int total) override;

    // Every event queued so far, oldest first; the queue is then empty. Any thread.
    std::deque<Event> drain();
    unsigned long long buffersReceived() const { return received.load(); }
    unsigned long long buffersSent() const { return sent.load(); }

private:
    void push(Event event);
    // Takes a text that the converter made with new[] (null allowed) into a string.
    static std::string adopt(void* text);

    tovancore::Converter& converter;
    std::mutex mutex;
    std::deque<Event> queued; // guarded by mutex
    std::atomic<unsigned long long> received{0};
    std::atomic<unsigned long long> sent{0};
};

} // namespace tovanpython
