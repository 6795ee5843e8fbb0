#pragma once

#include <tovancore/Channel.hpp>
#include <tovancore/Converter.hpp>
#include <tovanremote/WireCodec.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tovanserve {

// The event handler of one session's channel. Device events arrive on the device's and the
// pumps' threads; each becomes a wire event in the outbox, which the server thread takes and
// sends (the socket is the server thread's alone). Every event, and every buffer that enters the
// input queue, wakes the server thread; a buffer that leaves the output queue wakes it only while
// it holds client output that found the queue full. The outbox's lock is held only
// to append or take, never across a call into the channel or the converter.
class SessionEvents : public tovancore::Channel::IEventHandler {
public:
    // wake: callable on any thread, at once.
    SessionEvents(tovancore::Converter& converter, std::function<void()> wake);

    // The events since the last call, oldest first. Server thread.
    std::vector<tovanremote::Event> take();
    // Whether the server thread holds output for a full queue. Server thread: set before it asks
    // the queue for space, so that a buffer leaving after that question finds it set.
    void holdOutput(bool holding) { holdsOutput.store(holding); }
    // An event of the server's own about this session, sent with the device's. Server thread.
    void postMessage(const std::string& type, const std::string& identifier,
                     const std::string& text);

    void messageEventReceived(tovanplugin::IMessageInfo* const info) override;
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override;
    void customEventReceived(tovanplugin::ICustomInfo* const info) override;
    void dataReceived(unsigned int total) override;
    void dataSent(unsigned int total) override;

private:
    void post(tovanremote::Event event);

    tovancore::Converter& converter;
    std::function<void()> wake;
    std::atomic<bool> holdsOutput{false};
    std::mutex mutex;
    std::vector<tovanremote::Event> outbox;
};

} // namespace tovanserve
