#include "ClientScript.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>
#include <typeinfo>

using fixture::CallLog;
using fixture::InjectedFault;
using fixture::Ledger;
using fixture::TestBuffer;
using fixture::TestDatum;
using fixture::TestDevice;

namespace faults {

template <typename Step>
bool ClientScript::attempt(Step&& step) {
    try {
        step();
        return true;
    } catch (const InjectedFault& fault) {
        outcome.faultsCaught.push_back(fault.getWhere());
        return false;
    } catch (const std::runtime_error& copy) {
        // A pump's failure reaches the client as the library's copy, with the fault's what().
        EXPECT_EQ(typeid(copy), typeid(std::runtime_error));
        outcome.faultsCaught.push_back(copy.what());
        return false;
    }
}

Outcome ClientScript::run(int failAt) {
    prepare();
    CallLog::instance().failAt(failAt);
    outcome.converterMade = attempt(
        [&] { converter = std::make_unique<tovancore::Converter>(FIXTURE_CONVERTER_PATH); });
    if (outcome.converterMade) {
        buildChannel();
        if (channel) {
            runChannel();
            channel.reset(); // never throws
        }
        // Its destructor passes term()'s exception on, which unique_ptr's reset may not.
        attempt([&] { delete converter.release(); });
    }
    endWhatTheDeviceHolds(); // the fault fires once only: nothing is left to switch off
    outcome.notifications = handler.notifications();
    outcome.handlerFaultFired = handler.faultFired();
    outcome.handlerFaultThread = handler.firedThread();
    return outcome;
}

// The device's input, counts 1 to 5, and the client's output data, counts 11 to 15.
void ClientScript::prepare() {
    fixture::DeviceScript& script = TestDevice::script();
    script.polledInput = modes.input != InputMode::Pushed;
    script.polledOutput = modes.output != OutputMode::Pulled;
    script.customProperties = {{"Serial", "A7"}, {"Firmware", "3"}};
    for (int index = 0; index < INPUT_BUFFERS; ++index) {
        TestBuffer* const buffer =
            Ledger::instance().makeBuffer(static_cast<unsigned int>(index + 1), index);
        if (!bufferFault.output && bufferFault.index == index) {
            (bufferFault.onRelease ? buffer->throwOnRelease : buffer->throwOnGetCount) = true;
        }
        inputs.push_back(buffer);
    }
    for (int index = 0; index < OUTPUT_DATA; ++index) {
        TestDatum* const datum =
            Ledger::instance().makeDatum(static_cast<unsigned int>(index + 11), 100 + index);
        if (bufferFault.output && bufferFault.index == index) {
            (bufferFault.onRelease ? datum->releaseThrows : datum->countThrows) = true;
        }
        outputs.push_back(datum);
    }
}

void ClientScript::buildChannel() {
    const unsigned int inputLimit = modes.input == InputMode::Synchronous ? 0 : LIMIT;
    const unsigned int outputLimit = modes.output == OutputMode::Synchronous ? 0 : LIMIT;
    TestDevice* const before = TestDevice::last();
    attempt([&] {
        channel = std::make_unique<tovancore::Channel>(FIXTURE_DEVICE_PATH, *converter, handler,
                                                       inputLimit, outputLimit);
    });
    outcome.deviceMade = TestDevice::last() != before;
    if (!channel) {
        return;
    }
    device = TestDevice::last();
    if (modes.input != InputMode::Pushed) {
        // Done from the start, so that an input pump that has delivered everything waits until
        // woken instead of polling the device at its own pace.
        device->input().setDone(true);
        for (TestBuffer* const buffer : inputs) {
            device->input().queue(buffer);
        }
    }
}

void ClientScript::runChannel() {
    char rate[] = "100";
    char depth[] = "8";
    std::map<std::string, void*> customProperties;
    attempt([&] { channel->init({{"Rate", rate}, {"Depth", depth}}, customProperties); });
    attempt([&] { channel->open({{"Rate", rate}}); });
    streamInput();
    streamOutput();
    attempt([&] { channel->close(); });
    noteTaken();
    attempt([&] { channel->term(); });
}

// Whether the fault of this run has fired, so that no thread will move more.
bool ClientScript::faultSeen() const {
    if (CallLog::instance().faultFired() || handler.faultFired()) {
        return true;
    }
    if (bufferFault.index < 0) {
        return false;
    }
    if (bufferFault.output) {
        for (TestBuffer* const buffer : Ledger::instance().buffers()) {
            if (buffer->getTag() == 100 + bufferFault.index && buffer->releaseCount() > 0) {
                return true;
            }
        }
        return false;
    }
    return inputs[bufferFault.index]->releaseCount() > 0;
}

// Waits for a pump to finish its part, unless the channel is not open or a fault has fired.
bool ClientScript::waitUnlessStalled(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (channel->isOpen() && !done() && !faultSeen()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "a pump made no progress although no fault had fired";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

void ClientScript::streamInput() {
    tovancore::InputStream* const stream = channel->getInputStream();
    if (modes.input == InputMode::Pushed) {
        tovanplugin::channel::IDataSink* const sink = device->control()->getDataSink();
        for (TestBuffer* const buffer : inputs) {
            ++pushed; // the stream's from the call on, also when the call throws
            attempt([&] { sink->write(buffer); });
        }
    } else if (modes.input == InputMode::Pumped) {
        const unsigned int all = INPUT_BUFFERS * (INPUT_BUFFERS + 1) / 2;
        waitUnlessStalled([&] { return stream->getDataAvailable() == all; });
    }
    // Two reads of 3 counts take the buffers of 1 and 2 counts, then the one of 3 (one buffer
    // each when synchronous); the rest stays queued for term() to flush, or with the device.
    for (int read = 0; read < 2; ++read) {
        std::vector<void*> data;
        unsigned int countRead = 0;
        attempt([&] { stream->read(3, data, countRead); });
        for (void* const datum : data) {
            outcome.inputTags.push_back(static_cast<TestDatum*>(datum)->tag);
        }
    }
}

void ClientScript::streamOutput() {
    tovancore::OutputStream* const stream = channel->getOutputStream();
    if (modes.output == OutputMode::Synchronous) {
        for (TestDatum* const datum : outputs) {
            attempt([&] { stream->write({datum}); });
        }
    } else {
        attempt([&] { stream->write({outputs[0], outputs[1]}); });
        attempt([&] { stream->write({outputs[2], outputs[3], outputs[4]}); });
    }
    if (modes.output == OutputMode::Pulled) {
        // The device takes three; the other two stay queued for term() to flush.
        tovanplugin::channel::IDataSource* const source = device->control()->getDataSource();
        for (int taken = 0; taken < 3; ++taken) {
            tovanplugin::IDataBuffer* buffer = nullptr;
            attempt([&] { buffer = source->read(); });
            if (buffer == nullptr) {
                continue;
            }
            outcome.outputTags.push_back(static_cast<TestBuffer*>(buffer)->getTag());
            attempt([&] { buffer->release(); }); // the device has consumed it
        }
    } else if (modes.output == OutputMode::Pumped) {
        waitUnlessStalled([&] { return stream->getDataAvailable() == 0; });
    }
}

void ClientScript::noteTaken() {
    if (device != nullptr && modes.output != OutputMode::Pulled) {
        outcome.outputTags = device->output().taken();
    }
}

// Input the device never handed over is still its own. The fixture device keeps it, so the
// script ends it here, after checking that it is exactly that. An output buffer whose polled
// write threw was not taken by the device: the library has ended it.
void ClientScript::endWhatTheDeviceHolds() {
    const auto end = [this](TestBuffer* buffer) {
        try {
            buffer->release();
        } catch (const InjectedFault&) {
            // the buffer made to fail on release; it has ended all the same
        }
        ++outcome.endedForTheDevice;
    };
    if (modes.input == InputMode::Pushed) {
        for (std::size_t index = pushed; index < inputs.size(); ++index) {
            end(inputs[index]);
        }
    } else {
        const std::size_t stillQueued =
            device != nullptr ? device->input().queued() : inputs.size();
        for (std::size_t index = 0; index < inputs.size(); ++index) {
            const bool devicesOwn = index >= inputs.size() - stillQueued;
            EXPECT_EQ(inputs[index]->releaseCount() == 0, devicesOwn) << "input " << index;
            if (devicesOwn && inputs[index]->releaseCount() == 0) {
                end(inputs[index]);
            }
        }
    }
    int heldByTheDevice = 0;
    for (TestBuffer* const buffer : Ledger::instance().buffers()) {
        if (buffer->getTag() >= 100 && buffer->releaseCount() == 0) {
            end(buffer);
            ++heldByTheDevice;
        }
    }
    EXPECT_EQ(heldByTheDevice, 0) << "output buffers never released";
}

} // namespace faults
