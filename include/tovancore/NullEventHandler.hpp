#pragma once

#include <tovancore/Channel.hpp>
#include <tovancore/export.hpp>

namespace tovancore {

// A handler for clients that want no events: it releases every event record at once and ignores
// the data notifications. Safe to call from several threads at once.
class TOVANCORE_API NullEventHandler : public Channel::IEventHandler {
public:
    NullEventHandler();
    ~NullEventHandler() override;

private:
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override;
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override;
    void customEventReceived(tovanplugin::ICustomInfo* const info) override;
    void dataReceived(unsigned int total) override;
    void dataSent(unsigned int total) override;
};

} // namespace tovancore
