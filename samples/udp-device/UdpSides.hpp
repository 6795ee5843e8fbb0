#pragma once

#include "UdpSession.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSink.hpp>
#include <tovanplugin/device/IDataSource.hpp>
#include <tovanplugin/device/IPolledInput.hpp>
#include <tovanplugin/device/IPolledOutput.hpp>

namespace tovansamples {

// The UDP device's polled input: asks the session, then sends the events it gathered with the
// session's lock let go. Datagrams have no end of stream, so it is never done.
class UdpInput final : public tovanplugin::device::IDataSource,
                       public tovanplugin::device::IPolledInput {
public:
    UdpInput(UdpSession& session, tovanplugin::channel::IControl& control)
        : session(session), control(control) {}

    bool isDeviceDone() override { return false; }
    tovanplugin::device::IPolledInput* getPolledInput() override { return this; }
    double getPollInterval() override { return session.pollInterval(); }
    bool isDataAvailable() override {
        EventBatch events;
        const bool available = session.isDataAvailable(events);
        events.sendTo(control);
        return available;
    }
    tovanplugin::IDataBuffer* read() override {
        EventBatch events;
        tovanplugin::IDataBuffer* const buffer = session.read(events);
        try {
            events.sendTo(control);
        } catch (...) {
            if (buffer != nullptr) {
                buffer->release(); // the caller never received it
            }
            throw;
        }
        return buffer;
    }

private:
    UdpSession& session;
    tovanplugin::channel::IControl& control;
};

// The UDP device's polled output; never done either.
class UdpOutput final : public tovanplugin::device::IDataSink,
                        public tovanplugin::device::IPolledOutput {
public:
    UdpOutput(UdpSession& session, tovanplugin::channel::IControl& control)
        : session(session), control(control) {}

    bool isDeviceDone() override { return false; }
    tovanplugin::device::IPolledOutput* getPolledOutput() override { return this; }
    double getPollInterval() override { return session.pollInterval(); }
    bool isSpaceAvailable() override {
        EventBatch events;
        const bool space = session.isSpaceAvailable(events);
        events.sendTo(control);
        return space;
    }
    bool write(tovanplugin::IDataBuffer* buffer) override {
        EventBatch events;
        const bool taken = session.write(buffer, events);
        events.sendTo(control); // the buffer was taken or left before any send
        return taken;
    }

private:
    UdpSession& session;
    tovanplugin::channel::IControl& control;
};

} // namespace tovansamples
