#pragma once

#include "FixtureTest.hpp"

#include <tovancore/tovancore.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace faults {

enum class InputMode { Pumped, Pushed, Synchronous };
enum class OutputMode { Pumped, Pulled, Synchronous };

struct Modes {
    const char* name;
    InputMode input;
    OutputMode output;
};

inline void PrintTo(const Modes& modes, std::ostream* out) { *out << modes.name; }

// One buffer of the script made to throw from getCount() or release().
struct BufferFault {
    bool output = false; // an output datum's buffer, else an input buffer of the device
    int index = -1;      // -1: none
    bool onRelease = false;
};

// The client's handler: releases every event record, and throws InjectedFault from its data
// notification number failAt (1 = the first; 0: never), on whichever thread that runs.
class FaultingHandler : public tovancore::Channel::IEventHandler {
public:
    explicit FaultingHandler(int failAt) : failAt(failAt) {}

    int notifications() const { return count.load(); }
    bool faultFired() const { return fired.load(); }
    // Valid once faultFired() and the thread that threw has been stopped or joined.
    std::thread::id firedThread() const { return firedOn; }

private:
    void messageEventReceived(tovanplugin::IMessageInfo* const info) override { info->release(); }
    void propertyEventReceived(tovanplugin::IPropertyInfo* const info) override { info->release(); }
    void customEventReceived(tovanplugin::ICustomInfo* const info) override { info->release(); }
    void dataReceived(unsigned int) override { step("handler.dataReceived"); }
    void dataSent(unsigned int) override { step("handler.dataSent"); }

    void step(const char* where) {
        if (++count == failAt) {
            firedOn = std::this_thread::get_id();
            fired = true;
            throw fixture::InjectedFault(where);
        }
    }

    const int failAt;
    std::atomic<int> count{0};
    std::atomic<bool> fired{false};
    std::thread::id firedOn;
};

// What one run of the client script saw. The test thread plays the client and, for the pushed and
// pulled modes, the device's own thread as well: a fault that reaches either is noted here.
struct Outcome {
    std::vector<std::string> faultsCaught;
    std::vector<int> inputTags;  // delivered to the client, in order
    std::vector<int> outputTags; // taken by the device, in order
    int notifications = 0;       // data notifications the client's handler received
    bool handlerFaultFired = false;
    std::thread::id handlerFaultThread;
    bool converterMade = false;
    bool deviceMade = false;
    // Buffers that only the device still held when the run ended, and that the script then
    // ended as the device would: input it never delivered, output it took while failing.
    int endedForTheDevice = 0;
};

// The whole life of a client, step by step: converter, channel, init, open, input and output in
// the given modes, close, term, destruction of the channel and then of the converter. A step that
// throws InjectedFault is noted and the script goes on with the next step; any other exception
// fails the test. Before the converter is built, the call failAt names (1 = the first) is made to
// throw; 0 injects nothing. The client's handler throws at its notification handlerFailAt.
class ClientScript {
public:
    static constexpr int INPUT_BUFFERS = 5;
    static constexpr int OUTPUT_DATA = 5;
    static constexpr unsigned int LIMIT = 1000; // holds every buffer: no pump waits for space

    ClientScript(const Modes& modes, const BufferFault& bufferFault, int handlerFailAt = 0)
        : modes(modes), bufferFault(bufferFault), handler(handlerFailAt) {}

    Outcome run(int failAt);

private:
    template <typename Step>
    bool attempt(Step&& step);
    void prepare();
    void buildChannel();
    void runChannel();
    void streamInput();
    void streamOutput();
    void noteTaken();
    void endWhatTheDeviceHolds();
    bool waitUnlessStalled(const std::function<bool()>& done);
    bool faultSeen() const;

    const Modes modes;
    const BufferFault bufferFault;
    Outcome outcome;
    FaultingHandler handler;
    std::unique_ptr<tovancore::Converter> converter;
    std::unique_ptr<tovancore::Channel> channel;
    fixture::TestDevice* device = nullptr;
    std::vector<fixture::TestBuffer*> inputs;
    std::vector<fixture::TestDatum*> outputs;
    int pushed = 0;
};

} // namespace faults
