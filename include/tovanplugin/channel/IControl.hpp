#pragma once

#include <tovanplugin/ICustomInfo.hpp>
#include <tovanplugin/IMessageInfo.hpp>
#include <tovanplugin/IPropertyInfo.hpp>
#include <tovanplugin/channel/IDataSink.hpp>
#include <tovanplugin/channel/IDataSource.hpp>

namespace tovanplugin::channel {

// The channel as the device sees it, handed to the device's factory. May be called from any
// thread of the device, also from inside the factory, init, open, close and term.
class IControl {
public:
    // Each send hands the record (never null) to the client's event handler on the calling
    // thread, before it returns; the record then belongs to the handler.
    virtual void sendMessageEvent(IMessageInfo* info) = 0;
    virtual void sendPropertyEvent(IPropertyInfo* info) = 0;
    virtual void sendCustomEvent(ICustomInfo* info) = 0;
    // The output stream's interface, from which the device takes its output; null when the
    // channel has no output stream (and while the factory runs).
    virtual IDataSource* getDataSource() const = 0;
    // The input stream's interface, into which the device puts its input; null when the
    // channel has no input stream (and while the factory runs).
    virtual IDataSink* getDataSink() const = 0;
    virtual ~IControl() = default;
};

} // namespace tovanplugin::channel
