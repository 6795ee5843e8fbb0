#pragma once

#include <tovancore/Channel.hpp>

namespace tovansoapy {

// The events of the bridged channel, given to SoapySDR's logger (which any thread may call): a
// device's messages at the level of their type, property and custom events at debug level. Runs
// on the device's and the pumps' threads; keeps nothing, and frees what the numeric converter
// made of each record.
class BridgeEvents : public tovancore::Channel::IEventHandler {
public:
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override;
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override;
    void customEventReceived(tovanplugin::ICustomInfo* const info) override;
    void dataReceived(unsigned int) override {}
    void dataSent(unsigned int) override {}
};

} // namespace tovansoapy
