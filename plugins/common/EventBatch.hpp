#pragma once

#include <tovanplugin/channel/IControl.hpp>

#include <vector>

namespace tovansamples {

// Events gathered while a side of the device holds its lock, sent once it has let go: the
// client's handler runs inside each send and may call back into the channel, and so into this
// device, on the same thread. Owns the records until each is sent; a send that throws leaves the
// rest released here.
class EventBatch {
public:
    EventBatch() = default;
    EventBatch(const EventBatch&) = delete;
    EventBatch& operator=(const EventBatch&) = delete;
    ~EventBatch() {
        for (const Event& event : events) {
            event.release();
        }
    }

    void add(tovanplugin::IMessageInfo* info) { events.push_back(Event{info, nullptr, nullptr}); }
    void add(tovanplugin::IPropertyInfo* info) { events.push_back(Event{nullptr, info, nullptr}); }
    void add(tovanplugin::ICustomInfo* info) { events.push_back(Event{nullptr, nullptr, info}); }

    void sendTo(tovanplugin::channel::IControl& control) {
        while (!events.empty()) {
            const Event event = events.front();
            events.erase(events.begin()); // given up before the send: the handler owns it now
            event.sendTo(control);
        }
    }

private:
    struct Event {
        tovanplugin::IMessageInfo* message;
        tovanplugin::IPropertyInfo* property;
        tovanplugin::ICustomInfo* custom;

        void sendTo(tovanplugin::channel::IControl& control) const {
            if (message != nullptr) {
                control.sendMessageEvent(message);
            } else if (property != nullptr) {
                control.sendPropertyEvent(property);
            } else {
                control.sendCustomEvent(custom);
            }
        }
        void release() const {
            if (message != nullptr) {
                message->release();
            } else if (property != nullptr) {
                property->release();
            } else {
                custom->release();
            }
        }
    };

    std::vector<Event> events;
};

} // namespace tovansamples
