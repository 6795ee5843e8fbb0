#include "EventQueue.hpp"

#include <bravok/BkException.hpp>

#include <memory>
#include <utility>

namespace tovanpython {

namespace {

// Ends a record when the handler's call leaves, whatever happens in it.
template <class Record>
struct Releaser {
    Record* record;
    ~Releaser() {
        try {
            record->release();
        } catch (...) {
        }
    }
};

std::string textOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// What a value that could not be converted shows as; the event itself is still told.
std::string conversionFailure() {
    try {
        throw;
    } catch (const bravok::BkException& error) {
        return std::string(error.getIdentifier()) + ": " + error.getMessage();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "the converter failed";
    }
}

} // namespace

void EventQueue::messageEventReceived(tovanplugin::IMessageInfo* const info) {
    const Releaser<tovanplugin::IMessageInfo> releaser{info};
    try {
        Event event{Event::Kind::MESSAGE,
                    textOf(info->getType()),
                    textOf(info->getIdentifier()),
                    textOf(info->getText()),
                    {}};
        push(std::move(event));
    } catch (...) {
        // Nothing may pass back into the device's thread; the record is released all the same.
    }
}

void EventQueue::propertyEventReceived(tovanplugin::IPropertyInfo* const info) {
    const Releaser<tovanplugin::IPropertyInfo> releaser{info};
    try {
        Event event{Event::Kind::PROPERTY, {}, {}, {}, textOf(info->getName())};
        try {
            event.text = adopt(converter.convertPropertyToClient(info));
        } catch (...) {
            event.text = conversionFailure();
        }
        push(std::move(event));
    } catch (...) {
        // Nothing may pass back into the device's thread; the record is released all the same.
    }
}

void EventQueue::customEventReceived(tovanplugin::ICustomInfo* const info) {
    const Releaser<tovanplugin::ICustomInfo> releaser{info};
    try {
        Event event{Event::Kind::CUSTOM, textOf(info->getType()), {}, {}, {}};
        try {
            event.text = adopt(converter.convertCustomEvent(info));
        } catch (...) {
            event.text = conversionFailure();
        }
        push(std::move(event));
    } catch (...) {
        // Nothing may pass back into the device's thread; the record is released all the same.
    }
}

void EventQueue::dataReceived(unsigned int) { received.fetch_add(1, std::memory_order_relaxed); }

void EventQueue::dataSent(unsigned int) { sent.fetch_add(1, std::memory_order_relaxed); }

std::deque<Event> EventQueue::drain() {
    std::deque<Event> taken;
    std::lock_guard<std::mutex> guard(mutex);
    taken.swap(queued);
    return taken;
}

// A queue that cannot grow drops the event rather than throw into the device's thread.
void EventQueue::push(Event event) {
    try {
        std::lock_guard<std::mutex> guard(mutex);
        queued.push_back(std::move(event));
    } catch (...) {
    }
}

std::string EventQueue::adopt(void* text) {
    const std::unique_ptr<char[]> owned(static_cast<char*>(text));
    return owned ? std::string(owned.get()) : std::string();
}

} // namespace tovanpython
