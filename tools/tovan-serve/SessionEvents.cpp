/*
 * Turns what the channel reports about one session into wire events and queues them for the server
 * thread. The record handlers copy a record's texts, or have the converter turn its value into the
 * client's form, and pass the result to post, which appends it to the outbox under the mutex and
 * then calls wake. take empties the outbox from the other side. The two data callbacks queue
 * nothing: they only call wake, dataSent just while holdsOutput is set.
 */
#include "SessionEvents.hpp"

#include "wire/WireConverter.hpp"

#include <bravok/BkException.hpp>

#include <memory>
#include <utility>

namespace tovanserve {

namespace {

// Ends a record whatever happens while it is read.
template <typename Record>
struct Released {
    // Must not be null: the destructor calls through it without a check.
    Record* record;
    ~Released() { record->release(); }
};

// Building a std::string from a null pointer is undefined, so a missing text becomes an empty one.
std::string textOf(const char* text) { return text != nullptr ? text : ""; }

} // namespace

SessionEvents::SessionEvents(tovancore::Converter& converter, std::function<void()> wake)
    : converter(converter), wake(std::move(wake)) {}

std::vector<tovanremote::Event> SessionEvents::take() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<tovanremote::Event> taken;
    // Swapping costs the same however many events wait, so a handler that wants to append is held
    // up only briefly.
    taken.swap(outbox);
    return taken;
}

void SessionEvents::messageEventReceived(tovanplugin::IMessageInfo* const info) {
    // textOf copies each text, so the queued event no longer needs the record once this guard has
    // released it.
    const Released<tovanplugin::IMessageInfo> end{info};
    tovanremote::Event event;
    event.kind = tovanremote::EventKind::MESSAGE;
    event.type = textOf(info->getType());
    event.identifier = textOf(info->getIdentifier());
    event.text = textOf(info->getText());
    post(std::move(event));
}

// A record the converter cannot read still reaches the client, as a warning that says so.
void SessionEvents::propertyEventReceived(tovanplugin::IPropertyInfo* const info) {
    const Released<tovanplugin::IPropertyInfo> end{info};
    tovanremote::Event event;
    try {
        // The cast holds only for a converter that makes a WireValue with new; the pointer then
        // frees it even if a later copy throws.
        std::unique_ptr<WireValue> value(
            static_cast<WireValue*>(converter.convertPropertyToClient(info)));
        event.kind = tovanremote::EventKind::PROPERTY;
        event.property = tovanremote::Property{textOf(info->getName()), value->type, value->text};
    } catch (const bravok::BkException& error) {
        // The conversion comes before any field is set, so after its failure the event is still
        // empty here.
        event.kind = tovanremote::EventKind::MESSAGE;
        event.type = "warning";
        event.identifier = error.getIdentifier();
        event.text = error.getMessage();
    }
    post(std::move(event));
}

void SessionEvents::customEventReceived(tovanplugin::ICustomInfo* const info) {
    const Released<tovanplugin::ICustomInfo> end{info};
    tovanremote::Event event;
    try {
        std::unique_ptr<std::string> text(
            static_cast<std::string*>(converter.convertCustomEvent(info)));
        event.kind = tovanremote::EventKind::CUSTOM;
        event.type = textOf(info->getType());
        event.text = *text;
    } catch (const bravok::BkException& error) {
        event.kind = tovanremote::EventKind::MESSAGE;
        event.type = "warning";
        event.identifier = error.getIdentifier();
        event.text = error.getMessage();
    }
    post(std::move(event));
}

void SessionEvents::dataReceived(unsigned int) { wake(); }

void SessionEvents::dataSent(unsigned int) {
    // Both this load and the store in holdOutput use the default, sequentially consistent order,
    // which the rule about asking for space after setting the flag relies on.
    if (holdsOutput.load()) {
        wake();
    }
}

void SessionEvents::postMessage(const std::string& type, const std::string& identifier,
                                const std::string& text) {
    tovanremote::Event event;
    event.kind = tovanremote::EventKind::MESSAGE;
    event.type = type;
    event.identifier = identifier;
    event.text = text;
    post(std::move(event));
}

void SessionEvents::post(tovanremote::Event event) {
    {
        // The inner block ends the lock before wake runs. std::mutex is not recursive, so a wake
        // that came back to take on this thread would otherwise deadlock. The event is appended
        // first, so that a woken thread finds it.
        std::lock_guard<std::mutex> guard(mutex);
        outbox.push_back(std::move(event));
    }
    wake();
}

} // namespace tovanserve
