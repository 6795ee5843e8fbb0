// tovan-stream end to end: the modes of the mode table through the sample plug-ins, the bad
// inputs, Ctrl-C, and the summary's figures against what the devices report they moved.
#include "Eventually.hpp"
#include "JsonFigures.hpp"
#include "ToolProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tooltest::JsonFigures;
using tooltest::ToolProcess;
using tooltest::ToolResult;

using Arguments = std::vector<std::string>;

// A bound on a run that should end by itself, only so that a fault cannot hang the suite.
const Arguments SAFETY{"--duration", "60"};

Arguments join(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

unsigned long long linesStartingWith(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    unsigned long long count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// What every completed run must show: a summary that is JSON, one counted event per printed
// event line, and no progress line, since standard error is not a terminal.
JsonFigures expectCompletedRun(const ToolResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
    const JsonFigures figures(result.out);
    EXPECT_EQ(figures.whole("events.message"), linesStartingWith(result.err, "[message] "));
    EXPECT_EQ(figures.whole("events.property"), linesStartingWith(result.err, "[property] "));
    EXPECT_EQ(figures.whole("events.custom"), linesStartingWith(result.err, "[custom] "));
    return figures;
}

struct SignalMode {
    const char* name;
    const char* inputLimit;
    const char* outputLimit;
    const char* mode;
};

void PrintTo(const SignalMode& mode, std::ostream* out) { *out << mode.name; }

class SignalDeviceModes : public ::testing::TestWithParam<SignalMode> {};

// The polled device in both directions, asynchronous (pumps) or synchronous, with the default
// plug-ins found beside the tool. Every sample the device produced was read or was still queued
// at close; every sample the tool had accepted was consumed or still queued.
TEST_P(SignalDeviceModes, StreamsBothWaysUntilTheDeviceIsDone) {
    const SignalMode& mode = GetParam();
    const ToolResult result =
        ToolProcess::run(join({"--json", "--duration", "0", "--input-limit", mode.inputLimit,
                               "--output-limit", mode.outputLimit, "--option", "SampleRate=20000",
                               "--option", "BufferSize=50", "--option", "TotalSamples=600"},
                              SAFETY));
    const JsonFigures figures = expectCompletedRun(result);

    EXPECT_EQ(figures.string("input.mode"), mode.mode);
    EXPECT_EQ(figures.string("output.mode"), mode.mode);
    EXPECT_TRUE(figures.boolean("input.deviceDone"));
    EXPECT_TRUE(figures.boolean("output.deviceDone"));
    EXPECT_EQ(figures.whole("input.samples") + figures.whole("input.queuedAtClose"), 600u);
    EXPECT_EQ(figures.whole("input.buffers"),
              600u / 50 - figures.whole("input.queuedAtClose") / 50);
    EXPECT_EQ(figures.string("lastPropertyEvents.SamplesProduced"), "600");
    const unsigned long long consumed =
        figures.whole("output.samples") - figures.whole("output.queuedAtClose");
    EXPECT_GE(consumed, 600u);
    EXPECT_EQ(figures.string("lastPropertyEvents.SamplesConsumed"), std::to_string(consumed));
    EXPECT_EQ(figures.string("lastPropertyEvents.OutputPeak"), "0.5");
    EXPECT_EQ(figures.string("deviceProperties.TotalSamples"), "600");
    EXPECT_EQ(figures.whole("events.custom"), 2u);
    EXPECT_NE(result.err.find("[message] info tovan:signal:opened: "), std::string::npos);
    EXPECT_NE(result.err.find("[message] info tovan:signal:closed: "), std::string::npos);
    if (std::string(mode.mode) == "synchronous") {
        EXPECT_EQ(figures.whole("input.queuedAtClose"), 0u);
        EXPECT_EQ(figures.whole("output.queuedAtClose"), 0u);
    } else {
        EXPECT_EQ(figures.whole("output.refusals"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SignalDeviceModes,
                         ::testing::Values(SignalMode{"Pumped", "512", "512", "asynchronous"},
                                           SignalMode{"Synchronous", "0", "0", "synchronous"}),
                         [](const ::testing::TestParamInfo<SignalMode>& info) {
                             return info.param.name;
                         });

// The device without polled interfaces pulls what the tool writes and pushes it back: every
// sample written comes back, and the device says it looped as many.
TEST(ToolModes, PushAndPullThroughTheLoopbackDevice) {
    const ToolResult result =
        ToolProcess::run(join({"--json", "--device", "loopback", "--samples", "3000",
                               "--input-limit", "1000", "--output-limit", "1000"},
                              SAFETY));
    const JsonFigures figures = expectCompletedRun(result);
    EXPECT_EQ(figures.string("input.mode"), "asynchronous");
    EXPECT_EQ(figures.whole("output.samples"), 3000u);
    EXPECT_EQ(figures.whole("input.samples"), 3000u);
    EXPECT_EQ(figures.whole("input.buffers"), figures.whole("output.buffers"));
    EXPECT_EQ(figures.whole("output.queuedAtClose"), 0u);
    EXPECT_EQ(figures.string("lastPropertyEvents.SamplesLooped"), "3000");
}

struct Failure {
    const char* name;
    Arguments arguments;
    int exitCode;
    const char* identifier;
    const char* message;
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

class ToolFailures : public ::testing::TestWithParam<Failure> {};

// Each ends with the error's identifier and message and a non-zero status, never a crash and
// never a summary.
TEST_P(ToolFailures, EndWithTheErrorAndANonZeroStatus) {
    const Failure& failure = GetParam();
    const ToolResult result = ToolProcess::run(failure.arguments);
    EXPECT_EQ(result.exitCode, failure.exitCode) << result.err;
    EXPECT_NE(result.err.find(std::string("tovan-stream: ") + failure.identifier + ": "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(failure.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("summary"), std::string::npos);
    EXPECT_EQ(result.out.find('{'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, ToolFailures,
    ::testing::Values(
        Failure{"MissingDevice",
                {"--device", "/nonexistent/tovan_none.so"},
                1,
                "bravok:pluginloader:couldNotLoad",
                "Could not load the module"},
        Failure{"MissingConverter",
                {"--converter", "missing"},
                1,
                "bravok:pluginloader:couldNotLoad",
                "Could not load the module"},
        Failure{"ModuleWithoutFactory",
                {"--device", FIXTURE_EMPTY_PATH},
                1,
                "bravok:pluginloader:functionNotFound",
                "Could not find the function 'createDevice'"},
        Failure{"FailingDeviceFactory",
                {"--device", FAILING_FACTORY_PATH},
                1,
                "tovan:channel:couldNotCreateDevice",
                "Failure to create the device object."},
        Failure{"FailingConverterFactory",
                {"--converter", FAILING_FACTORY_PATH},
                1,
                "tovan:converter:couldNotCreateConverter",
                "Failure to create the converter object."},
        // The pump's thread meets the device's exception; the tool's next call on that stream
        // (reading at once; writing, or the flush at the end of the run) reports it.
        Failure{"FailingPolledInput",
                {"--device", FAILING_POLL_PATH, "--direction", "in", "--duration", "60"},
                1,
                "failingpoll:device:lost",
                "The device stopped answering."},
        Failure{"FailingPolledOutput",
                {"--device", FAILING_POLL_PATH, "--direction", "out", "--duration", "1"},
                1,
                "failingpoll:device:lost",
                "The device stopped answering."},
        Failure{"ThrowingFactory",
                {"--device", FIXTURE_THROWING_PATH},
                1,
                "error",
                "thrown by the device module"},
        Failure{"UnknownOption",
                {"--option", "Bogus=1"},
                1,
                "tovan:signal:unknownOption",
                "The option 'Bogus' is not known to this device."},
        Failure{"UnparsableOption",
                {"--option", "SampleRate=fast"},
                1,
                "tovan:signal:badOptionValue",
                "The value 'fast' of the option 'SampleRate' is not a number"},
        // Spaces, quotes and backslashes reach the tool as one argument, unchanged.
        Failure{"UnparsableQuotedOption",
                {"--option", "SampleRate=a \"b\\\" c\\"},
                1,
                "tovan:signal:badOptionValue",
                "The value 'a \"b\\\" c\\' of the option 'SampleRate' is not a number"},
        Failure{"LoopbackUnknownOption",
                {"--device", "loopback", "--option", "Rate=2"},
                1,
                "tovan:loopback:unknownOption",
                "The option 'Rate' is not known to this device."},
        Failure{"SynchronousInputWithoutPolling",
                {"--device", "loopback", "--input-limit", "0"},
                1,
                "tovan:inputstream:synchronousInputNotPossible",
                "Synchronous input is not possible because device does not support polled input."},
        Failure{"SynchronousOutputWithoutPolling",
                {"--device", "loopback", "--output-limit", "0"},
                1,
                "tovan:outputstream:synchronousOutputNotPossible",
                "Synchronous output is not possible because device does not support polled "
                "output."},
        Failure{"DirectionTheDeviceLacks",
                {"--device", "skeleton", "--direction", "out"},
                1,
                "tovan:stream:noOutput",
                "The device puts out no data"},
        Failure{"OptionWithoutValue",
                {"--option", "SampleRate"},
                2,
                "tovan:stream:badArgument",
                "is not of the form NAME=VALUE."},
        Failure{"BadDirection",
                {"--direction", "sideways"},
                2,
                "tovan:stream:badArgument",
                "The value 'sideways' of --direction is not one of in, out, both."},
        Failure{"NegativeLimit",
                {"--input-limit", "-5"},
                2,
                "tovan:stream:badArgument",
                "The value '-5' of --input-limit is not a whole number"},
        Failure{"UnknownFlag",
                {"--frobnicate"},
                2,
                "tovan:stream:badArgument",
                "The flag '--frobnicate' is not known"},
        Failure{"MissingValue",
                {"--duration"},
                2,
                "tovan:stream:badArgument",
                "The flag --duration needs a value."}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

// Ctrl-C during an endless run closes and terms the channel (the device's closing events are
// printed) and still ends with a correct summary.
TEST(ToolInterruption, CtrlCClosesTheChannelAndPrintsTheSummary) {
#if defined(_WIN32)
    if (ToolProcess::underWine()) {
        GTEST_SKIP() << "Wine without a display cannot deliver Ctrl-Break to the tool.";
    }
#endif
    ToolProcess process({"--json", "--duration", "0", "--option", "SampleRate=20000"});
    const bool opened = fixture::eventually(
        [&] { return process.errorSoFar().find("tovan:signal:opened") != std::string::npos; });
    ASSERT_TRUE(opened) << process.errorSoFar();
    ASSERT_TRUE(process.interrupt());
    const ToolResult result = process.wait();
    const JsonFigures figures = expectCompletedRun(result);
    EXPECT_TRUE(figures.boolean("interrupted"));
    EXPECT_NE(result.err.find("[message] info tovan:signal:closed: "), std::string::npos);
    EXPECT_EQ(
        figures.string("lastPropertyEvents.SamplesProduced"),
        std::to_string(figures.whole("input.samples") + figures.whole("input.queuedAtClose")));
    EXPECT_EQ(
        figures.string("lastPropertyEvents.SamplesConsumed"),
        std::to_string(figures.whole("output.samples") - figures.whole("output.queuedAtClose")));
}

// The text summary of a run of the skeleton device, which has input only.
TEST(ToolSummary, TextSummaryTellsWhatMovedEachWay) {
    const ToolResult result =
        ToolProcess::run(join({"--device", "skeleton", "--samples", "256", "--option",
                               "BufferSize=64", "--option", "Interval=0.001"},
                              SAFETY));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("summary: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("input     256 samples in 4 buffers"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("output    not streamed"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("events    1 message, 0 property, 0 custom"), std::string::npos)
        << result.out;
}

} // namespace
