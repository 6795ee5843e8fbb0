/*
 * Discards events: each info object is released at once, unread, so the pointer must not be null,
 * and the notices of data received or sent do nothing.
 */
#include <tovancore/NullEventHandler.hpp>

namespace tovancore {

NullEventHandler::NullEventHandler() = default;
NullEventHandler::~NullEventHandler() = default;

void NullEventHandler::messageEventReceived(tovanplugin::IMessageInfo* const info) {
    info->release();
}

void NullEventHandler::propertyEventReceived(tovanplugin::IPropertyInfo* const info) {
    info->release();
}

void NullEventHandler::customEventReceived(tovanplugin::ICustomInfo* const info) {
    info->release();
}

void NullEventHandler::dataReceived(unsigned int) {}
void NullEventHandler::dataSent(unsigned int) {}

} // namespace tovancore
