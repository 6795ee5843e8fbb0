// tovan-stream end to end: the modes of the mode table through the sample plug-ins, the bad
// inputs, Ctrl-C, and the summary's figures against what the devices report they moved.
#include "Eventually.hpp"
#include "JsonFigures.hpp"
#include "ToolProcess.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tooltest::JsonFigures;
using tooltest::ToolOptions;
using tooltest::ToolProcess;
using tooltest::ToolResult;

using Arguments = std::vector<std::string>;

// A bound on a run that should end by itself, only so that a fault cannot hang the suite.
const Arguments SAFETY{"--duration", "60"};

Arguments join(Arguments first, const Arguments& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<std::string> lines(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> all;
    for (std::string line; std::getline(stream, line);) {
        all.push_back(line);
    }
    return all;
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
    EXPECT_EQ(figures.whole("output.taken"), consumed);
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
    EXPECT_EQ(figures.whole("output.taken"), 3000u);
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

// With --json the same error is also one JSON object on standard output, and the human line
// stays on standard error.
TEST_P(ToolFailures, AreJsonWithJson) {
    const Failure& failure = GetParam();
    const ToolResult result = ToolProcess::run(join({"--json"}, failure.arguments));
    EXPECT_EQ(result.exitCode, failure.exitCode) << result.err;
    EXPECT_NE(result.err.find(std::string("tovan-stream: ") + failure.identifier + ": "),
              std::string::npos)
        << result.err;
    const nlohmann::json error = nlohmann::json::parse(result.out).at("error");
    EXPECT_EQ(error.at("identifier"), failure.identifier);
    EXPECT_NE(error.at("message").get<std::string>().find(failure.message), std::string::npos)
        << error;
    EXPECT_EQ(error.at("exitStatus"), failure.exitCode);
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
                "tovan:stream:moduleNotFound",
                "No converter module 'missing' was found in the plug-in folders "},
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
                "tovan:stream:failed",
                "thrown by the device module"},
        Failure{"UnknownOption",
                {"--option", "Bogus=1"},
                1,
                "tovan:signal:unknownOption",
                "The option 'Bogus' is not known to this device, which knows Waveform, SampleRate, "
                "BufferSize, Frequency, Amplitude, TotalSamples, SampleFormat and Pace."},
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
                "The option 'Rate' is not known to this device, which knows PollInterval and "
                "WhenFull."},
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
        Failure{"RecordWithoutInput",
                {"--record", "in.csv", "--direction", "out"},
                2,
                "tovan:stream:badArgument",
                "--record records the input, which --direction out does not stream."},
        Failure{"PlayWithoutOutput",
                {"--play", "out.csv", "--direction", "in"},
                2,
                "tovan:stream:badArgument",
                "--play writes the output, which --direction in does not stream."},
        Failure{"RecordOverThePlayedFile",
                {"--record", "same.csv", "--play", "same.csv"},
                2,
                "tovan:stream:badArgument",
                "--record and --play name the same file 'same.csv'."},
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
                "The flag --duration needs a value."},
        Failure{"StrayArgument",
                {"signal"},
                2,
                "tovan:stream:badArgument",
                "The argument 'signal' is not a flag; --help lists the flags."},
        // Every number parses alike: decimal digits only, and the error's range is the one
        // that is accepted.
        Failure{"HexChunk",
                {"--chunk", "0x10"},
                2,
                "tovan:stream:badArgument",
                "The value '0x10' of --chunk is not a whole number from 1 to 1048576."},
        Failure{"ZeroChunk",
                {"--chunk", "0"},
                2,
                "tovan:stream:badArgument",
                "The value '0' of --chunk is not a whole number from 1 to 1048576."},
        Failure{"BlankBeforeChunk",
                {"--chunk", " 5"},
                2,
                "tovan:stream:badArgument",
                "The value ' 5' of --chunk is not a whole number from 1 to 1048576."},
        Failure{"BlankBeforeDuration",
                {"--duration", " 1"},
                2,
                "tovan:stream:badArgument",
                "The value ' 1' of --duration is not a number of seconds from 0 to 1000000000."},
        Failure{"HexDuration",
                {"--duration", "0x1p3"},
                2,
                "tovan:stream:badArgument",
                "The value '0x1p3' of --duration is not a number of seconds from 0 to "
                "1000000000."},
        Failure{"InfiniteDuration",
                {"--duration", "inf"},
                2,
                "tovan:stream:badArgument",
                "The value 'inf' of --duration is not a number of seconds"},
        Failure{"NegativeDuration",
                {"--duration", "-1"},
                2,
                "tovan:stream:badArgument",
                "The value '-1' of --duration is not a number of seconds"},
        Failure{"LimitBeyondCounts",
                {"--output-limit", "4294967296"},
                2,
                "tovan:stream:badArgument",
                "The value '4294967296' of --output-limit is not a whole number from 0 to "
                "4294967295."},
        Failure{"NoQueueAhead",
                {"--queue-ahead", "0"},
                2,
                "tovan:stream:badArgument",
                "The value '0' of --queue-ahead is not a whole number from 1 to 4294967295."},
        Failure{"WordForToneFrequency",
                {"--tone-frequency", "high"},
                2,
                "tovan:stream:badArgument",
                "The value 'high' of --tone-frequency is not a number of hertz from 0 to"}),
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
    EXPECT_NE(result.out.find("input     256 samples read in 4 buffers"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("output    not streamed"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("events    1 message, 0 property, 0 custom"), std::string::npos)
        << result.out;
}

// The input buffers' own description: the signal stamps each on the monotonic clock at its
// rate, and its last ends the stream.
TEST(ToolSummary, TextSummaryTellsWhatTheInputBuffersSaid) {
    const ToolResult result = ToolProcess::run(
        join({"--direction", "in", "--option", "TotalSamples=200", "--option", "SampleRate=10000"},
             SAFETY));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (const char* part : {"\n  buffers   first sample at ", " s (monotonic), 10000 frames/s, ",
                             "1 channel; 0 gaps, 0 samples lost, 0 overflows, end of stream\n"}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part << " in\n" << result.out;
    }
}

// A loopback that drops what the full input stream refuses: the summary counts the gaps that
// the buffers marked and the samples lost in them, which the device took but the tool never read.
// The tool writes at most an output queue's worth before it reads again: an output limit of two
// chunks hands the turn to the reader whenever two are written, and the loopback meets the
// second of two while the first waits in the input.
TEST(ToolSummary, CountsTheGapsAndTheSamplesLostBeforeTheInputBuffers) {
    const ToolResult result = ToolProcess::run(
        {"--json", "--device", "loopback", "--option", "WhenFull=drop", "--input-limit", "1",
         "--output-limit", "512", "--chunk", "256", "--duration", "0.3"});
    const JsonFigures figures = expectCompletedRun(result);
    EXPECT_TRUE(figures.boolean("inputBuffers.described"));
    EXPECT_GT(figures.whole("inputBuffers.gaps"), 0u);
    EXPECT_LE(figures.whole("inputBuffers.gaps"), figures.whole("input.buffers"));
    EXPECT_EQ(figures.whole("inputBuffers.gapsOfUnknownSize"), 0u);
    EXPECT_GE(figures.whole("inputBuffers.lostSamples"), 256u * figures.whole("inputBuffers.gaps"));
    EXPECT_LE(figures.whole("inputBuffers.lostSamples") + figures.whole("input.samples"),
              figures.whole("output.taken"));
    EXPECT_EQ(figures.string("inputBuffers.firstSampleClock"), "unknown");
}

#if !defined(_WIN32)
class ToolStopSignals : public ::testing::TestWithParam<int> {};

// SIGTERM and SIGHUP end an endless run as Ctrl-C does: the channel is closed and termed and the
// summary printed, naming what stopped the run.
TEST_P(ToolStopSignals, EndTheRunWithTheSummary) {
    ToolProcess process({"--json", "--duration", "0", "--option", "SampleRate=20000"});
    const bool opened = fixture::eventually(
        [&] { return process.errorSoFar().find("tovan:signal:opened") != std::string::npos; });
    ASSERT_TRUE(opened) << process.errorSoFar();
    ASSERT_TRUE(process.signal(GetParam()));
    const ToolResult result = process.wait();
    const JsonFigures figures = expectCompletedRun(result);
    EXPECT_TRUE(figures.boolean("interrupted"));
    EXPECT_EQ(figures.string("interruptedBy"), GetParam() == SIGTERM ? "SIGTERM" : "SIGHUP");
    EXPECT_NE(result.err.find("[message] info tovan:signal:closed: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, ToolStopSignals, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? "Term" : "HangUp";
                         });
#endif

// With the largest limits the write loop still looks at the clock: the run ends after its
// duration, and what waits in the output queue stays within --queue-ahead.
TEST(ToolMemory, LargestLimitsStillEndOnTimeWithABoundedQueue) {
    ToolProcess process({"--json", "--device", "loopback", "--input-limit", "4294967295",
                         "--output-limit", "4294967295", "--queue-ahead", "100000", "--duration",
                         "0.3"});
    const bool ended = fixture::eventually([&] { return process.hasEnded(); }, 30.0);
    ASSERT_TRUE(ended) << "the run did not end after its 0.3 s";
    const JsonFigures figures = expectCompletedRun(process.wait());
    EXPECT_GT(figures.whole("output.samples"), 0u);
    EXPECT_LE(figures.whole("output.queuedAtClose"), 100000u);
    EXPECT_EQ(figures.whole("output.taken"),
              figures.whole("output.samples") - figures.whole("output.queuedAtClose"));
}

// -q silences the device's events and properties; the summary still counts the events.
TEST(ToolQuiet, PrintsNoEventsButCountsThem) {
    const ToolResult result = ToolProcess::run(
        join({"-q", "--json", "--duration", "0", "--option", "TotalSamples=200"}, SAFETY));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const JsonFigures figures(result.out);
    EXPECT_GT(figures.whole("events.message"), 0u);
    EXPECT_GT(figures.whole("events.property"), 0u);
}

// Bytes that are not UTF-8 (here in an option's value, which the device's error quotes) reach
// the JSON as U+FFFD: the output is always valid UTF-8.
TEST(ToolJson, IsValidUtf8WhateverTheTextHolds) {
    const ToolResult result = ToolProcess::run({"--json", "--option",
                                                "SampleRate=\xff\xfe"
                                                "1"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const nlohmann::json error = nlohmann::json::parse(result.out).at("error");
    EXPECT_EQ(error.at("identifier"), "tovan:signal:badOptionValue");
    EXPECT_NE(error.at("message").get<std::string>().find("'\xEF\xBF\xBD\xEF\xBF\xBD"
                                                          "1'"),
              std::string::npos)
        << error;
}

#if !defined(_WIN32)
class ToolFullOutput : public ::testing::TestWithParam<Arguments> {};

// Output that cannot be written (a full disk) is an error, never a success.
TEST_P(ToolFullOutput, IsAnError) {
    ToolOptions options;
    options.outputPath = "/dev/full";
    const ToolResult result = ToolProcess::run(GetParam(), options);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("tovan-stream: tovan:stream:couldNotWriteOutput: "),
              std::string::npos)
        << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ToolFullOutput,
    ::testing::Values(Arguments{"--help"}, Arguments{"--version"}, Arguments{"--list"},
                      Arguments{"--option", "TotalSamples=100", "--duration", "0"},
                      Arguments{"--json", "--option", "TotalSamples=100", "--duration", "0"},
                      Arguments{"--json", "--frobnicate"}));
#endif

std::set<std::string> flagsIn(const std::string& text) {
    std::set<std::string> flags;
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
        std::size_t end = at + 2;
        while (end < text.size() &&
               (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
            ++end;
        }
        if (end > at + 2 && text[at + 2] != '-') {
            flags.insert(text.substr(at, end - at));
        }
        at = end;
    }
    return flags;
}

// The tool's guide (docs/tool.md) names exactly the flags of --help, which come from the
// parser's own table.
TEST(ToolHelp, ReadmeNamesTheFlagsOfTheHelp) {
    const ToolResult help = ToolProcess::run({"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    std::ifstream file(TOOL_GUIDE_PATH, std::ios::binary);
    std::ostringstream readme;
    readme << file.rdbuf();
    const std::string text = readme.str();
    const std::size_t start = text.find("## The command-line tool");
    ASSERT_NE(start, std::string::npos);
    const std::string section = text.substr(start, text.find("\n## ", start + 1) - start);
    EXPECT_EQ(flagsIn(section), flagsIn(help.out));
    for (const std::string& line : lines(help.out)) {
        EXPECT_LE(line.size(), 79u) << line;
    }
}

} // namespace
