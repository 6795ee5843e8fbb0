// A whole client script run again and again, each time with one fault injected: at the Nth call
// into the fixture plug-ins, for every N that the script reaches, and in each buffer's getCount()
// or release(). Whatever fails, the fault reaches whoever made the failing call unchanged, every
// buffer and record ends exactly once, nothing reaches the device or the converter after its
// term(), and the channel and the converter can still be destroyed.
#include "ClientScript.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

using faults::BufferFault;
using faults::ClientScript;
using faults::InputMode;
using faults::Modes;
using faults::Outcome;
using faults::OutputMode;

namespace {

bool strictlyIncreasing(const std::vector<int>& tags) {
    return std::adjacent_find(tags.begin(), tags.end(), std::greater_equal<int>()) == tags.end();
}

// No logged call of the given plug-in object comes after its term().
bool nothingAfterTerm(const std::vector<std::string>& log, const std::string& object) {
    const auto term = std::find(log.begin(), log.end(), object + ".term");
    return std::find_if(term == log.end() ? term : term + 1, log.end(),
                        [&](const std::string& call) {
                            return call.rfind(object + ".", 0) == 0;
                        }) == log.end();
}

class FaultSweep : public fixture::FixtureTest, public ::testing::WithParamInterface<Modes> {
protected:
    // What must hold after every run, whatever its fault; then fresh fixtures for the next run.
    void checkRun(const Outcome& outcome, const std::string& label) {
        SCOPED_TRACE(label);
        EXPECT_EQ(ledger().unreleased(), 0) << "objects never released";
        EXPECT_EQ(ledger().releasedTwice(), 0) << "objects released twice";
        EXPECT_EQ(ledger().misuses(), 0) << "calls after release or term";
        EXPECT_EQ(calls().occurrences("device.term"), outcome.deviceMade ? 1 : 0);
        EXPECT_EQ(calls().occurrences("converter.term"), outcome.converterMade ? 1 : 0);
        const std::vector<std::string> log = calls().entries();
        EXPECT_TRUE(nothingAfterTerm(log, "device"));
        EXPECT_TRUE(nothingAfterTerm(log, "converter"));
        EXPECT_TRUE(strictlyIncreasing(outcome.inputTags)) << "input out of order";
        EXPECT_TRUE(strictlyIncreasing(outcome.outputTags)) << "output out of order";
        resetFixtures();
    }

    bool deterministic() const {
        // An input pump that the client's reads wake runs idle cycles of its own; every other
        // mode calls the plug-ins in the same order in every run.
        return GetParam().input != InputMode::Pumped;
    }
};

TEST_P(FaultSweep, PassesAFaultAtAnyCallBackUnchangedAndEndsEverything) {
    const Modes& modes = GetParam();
    // The run without a fault: everything the script moves arrives.
    const Outcome reference = ClientScript(modes, {}).run(0);
    const bool synchronousInput = modes.input == InputMode::Synchronous;
    EXPECT_EQ(reference.inputTags,
              synchronousInput ? std::vector<int>({0, 1}) : std::vector<int>({0, 1, 2}));
    EXPECT_EQ(reference.outputTags, modes.output == OutputMode::Pulled
                                        ? std::vector<int>({100, 101, 102})
                                        : std::vector<int>({100, 101, 102, 103, 104}));
    EXPECT_TRUE(reference.faultsCaught.empty());
    const int referenceCalls = calls().calls();
    checkRun(reference, "no fault");
    ASSERT_FALSE(HasFailure());

    int fired = 0;
    int onOtherThreads = 0;
    for (int callNumber = 1; callNumber <= referenceCalls + 3 && !HasFailure(); ++callNumber) {
        const Outcome outcome = ClientScript(modes, {}).run(callNumber);
        const std::string failed = calls().firedCall();
        std::ostringstream label;
        label << "fault at call " << callNumber << " (" << (failed.empty() ? "none" : failed)
              << ")";
        if (!calls().faultFired()) {
            EXPECT_TRUE(outcome.faultsCaught.empty()) << label.str();
            EXPECT_TRUE(!deterministic() || callNumber > referenceCalls) << label.str();
        } else if (calls().firedThread() == std::this_thread::get_id()) {
            ++fired;
            EXPECT_EQ(outcome.faultsCaught, std::vector<std::string>({failed})) << label.str();
        } else {
            // A pump's call: its run ended there, and the fault reaches the client at most once,
            // from its next call on that stream, if it makes one.
            ++fired;
            ++onOtherThreads;
            EXPECT_LE(outcome.faultsCaught.size(), 1u) << label.str();
            for (const std::string& where : outcome.faultsCaught) {
                EXPECT_EQ(where, failed) << label.str();
            }
            EXPECT_TRUE(failed.rfind("input.", 0) == 0 || failed.rfind("output.", 0) == 0)
                << label.str();
        }
        EXPECT_TRUE(!deterministic() || calls().faultFired() == (callNumber <= referenceCalls))
            << label.str();
        checkRun(outcome, label.str());
    }
    EXPECT_GT(fired, 20);
    std::printf("[  figures ] %s: %d fault points swept, %d of them on pump threads\n", modes.name,
                fired, onOtherThreads);
}

// The client's handler throwing from a data notification: on a device thread the device's call
// gets the fault, on a pump's thread that pump's run ends and the client's next call on that
// stream gets it.
TEST_P(FaultSweep, PassesAFaultOfTheClientsHandlerBackUnchangedAndEndsEverything) {
    const Modes& modes = GetParam();
    const Outcome reference = ClientScript(modes, {}).run(0);
    const int notifications = reference.notifications;
    const bool synchronous =
        modes.input == InputMode::Synchronous && modes.output == OutputMode::Synchronous;
    EXPECT_EQ(notifications == 0, synchronous) << "synchronous streams notify nothing";
    checkRun(reference, "no fault");
    for (int notification = 1; notification <= notifications && !HasFailure(); ++notification) {
        const Outcome outcome = ClientScript(modes, {}, notification).run(0);
        std::ostringstream label;
        label << "handler fault at notification " << notification;
        EXPECT_TRUE(outcome.handlerFaultFired) << label.str();
        if (outcome.handlerFaultThread == std::this_thread::get_id()) {
            ASSERT_EQ(outcome.faultsCaught.size(), 1u) << label.str();
        } else {
            // On a pump's thread: at most once, from the client's next call on that stream.
            EXPECT_LE(outcome.faultsCaught.size(), 1u) << label.str();
        }
        for (const std::string& where : outcome.faultsCaught) {
            EXPECT_EQ(where.rfind("handler.data", 0), 0u) << label.str();
        }
        checkRun(outcome, label.str());
    }
    std::printf("[  figures ] %s: %d handler faults swept\n", modes.name, notifications);
}

TEST_P(FaultSweep, EndsEveryBufferOnceWhenOneFailsToCountOrToRelease) {
    const Modes& modes = GetParam();
    int runs = 0;
    for (const bool output : {false, true}) {
        for (int index = 0; index < ClientScript::INPUT_BUFFERS; ++index) {
            for (const bool onRelease : {false, true}) {
                const Outcome outcome = ClientScript(modes, {output, index, onRelease}).run(0);
                std::ostringstream label;
                label << (output ? "output " : "input ") << index
                      << (onRelease ? " fails to release" : " fails to count");
                EXPECT_LE(outcome.faultsCaught.size(), 1u) << label.str();
                for (const std::string& where : outcome.faultsCaught) {
                    EXPECT_EQ(where, onRelease ? "buffer.release" : "buffer.getCount")
                        << label.str();
                }
                checkRun(outcome, label.str());
                ++runs;
            }
        }
    }
    std::printf("[  figures ] %s: %d buffer faults swept\n", modes.name, runs);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FaultSweep,
    ::testing::Values(Modes{"PumpedBothWays", InputMode::Pumped, OutputMode::Pumped},
                      Modes{"PushedAndPulled", InputMode::Pushed, OutputMode::Pulled},
                      Modes{"Synchronous", InputMode::Synchronous, OutputMode::Synchronous},
                      Modes{"PushedAndPumpedOut", InputMode::Pushed, OutputMode::Pumped},
                      Modes{"PumpedInAndPulled", InputMode::Pumped, OutputMode::Pulled}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
