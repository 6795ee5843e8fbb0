#pragma once

#include "EventBatch.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDataSink.hpp>
#include <tovanplugin/device/IDataSource.hpp>
#include <tovanplugin/device/IPolledInput.hpp>
#include <tovanplugin/device/IPolledOutput.hpp>

namespace tovansamples {

// The polled input of a device whose work is done by a session: each call asks the session and
// then, with the session's lock let go, sends the events it gathered. Runs on the input pump's
// thread, or on the client's for a synchronous stream. Session gives isInputDone(),
// inputPollInterval(), isDataAvailable(EventBatch&) and read(EventBatch&).
template <typename Session>
class PolledInput final : public tovanplugin::device::IDataSource,
                          public tovanplugin::device::IPolledInput {
public:
    PolledInput(Session& session, tovanplugin::channel::IControl& control)
        : session(session), control(control) {}

    bool isDeviceDone() override { return session.isInputDone(); }
    tovanplugin::device::IPolledInput* getPolledInput() override { return this; }
    double getPollInterval() override { return session.inputPollInterval(); }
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
    Session& session;
    tovanplugin::channel::IControl& control;
};

// The polled output of such a device, on the output pump's thread or the client's. Session
// gives isOutputDone(), outputPollInterval(), isSpaceAvailable(EventBatch&) and
// write(IDataBuffer*, EventBatch&).
template <typename Session>
class PolledOutput final : public tovanplugin::device::IDataSink,
                           public tovanplugin::device::IPolledOutput {
public:
    PolledOutput(Session& session, tovanplugin::channel::IControl& control)
        : session(session), control(control) {}

    bool isDeviceDone() override { return session.isOutputDone(); }
    tovanplugin::device::IPolledOutput* getPolledOutput() override { return this; }
    double getPollInterval() override { return session.outputPollInterval(); }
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
    Session& session;
    tovanplugin::channel::IControl& control;
};

} // namespace tovansamples
