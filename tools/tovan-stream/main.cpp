// tovan-stream: loads a converter and a device plug-in, streams for a while in one or both
// directions, prints device events as they arrive and ends with a summary; or lists the plug-in
// modules it finds, or probes one device. Exit status: 0 after a run (also one ended by Ctrl-C,
// SIGTERM or SIGHUP), 1 when the run failed or its output could not be written, 2 for a bad
// command line.
#include "CommandLine.hpp"
#include "Console.hpp"
#include "DeviceProbe.hpp"
#include "InputRecorder.hpp"
#include "Interruption.hpp"
#include "InventoryPrinter.hpp"
#include "JsonText.hpp"
#include "ModuleCatalog.hpp"
#include "PlaybackOptions.hpp"
#include "PluginSearchPath.hpp"
#include "RecordingSource.hpp"
#include "RunTimeline.hpp"
#include "SampleTail.hpp"
#include "StreamRun.hpp"
#include "SummaryPrinter.hpp"
#include "SvgPlot.hpp"

#include <bravok/BkException.hpp>
#include <tovancore/version.hpp>
#include <tovanrecording/formats/CsvWriter.hpp>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace {

using namespace tovanstream;

constexpr int FAILED = 1;
constexpr int BAD_COMMAND_LINE = 2;

// An error ends the tool with its identifier and message on standard error and, with --json,
// as a JSON object on standard output (on standard error where the samples go to standard
// output).
class ErrorReport {
public:
    ErrorReport(Console& console, bool json, std::ostream& jsonOut = std::cout)
        : console(console), json(json), jsonOut(jsonOut) {}

    int operator()(const std::string& identifier, const std::string& message, int status,
                   const char* hint = "") const {
        console.endProgress();
        console.line("tovan-stream: " + identifier + ": " + message + hint);
        if (json) {
            JsonText::write(JsonText::error(identifier, message, status), jsonOut);
        }
        return status;
    }

private:
    Console& console;
    const bool json;
    std::ostream& jsonOut;
};

// Where the summary and other text for standard output go: standard error once the samples
// themselves go to standard output.
std::ostream& textOutput(const StreamSettings& settings) {
    return settings.recordPath == "-" ? std::cerr : std::cout;
}

// A run that Ctrl-C ended: the terminal echoed "^C" where the cursor was, which the summary
// would follow on the same line.
void startOnAFreshLine(Console& console, std::ostream& out) {
    if (Console::isTerminal()) {
        console.clearEchoedLine();
    } else if (&out == &std::cout && Console::isOutputTerminal()) {
        out << "\n";
    }
}

bool asksForJson(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--json") == 0) {
            return true;
        }
    }
    return false;
}

int stream(StreamSettings settings, const PluginSearchPath& search, Console& console) {
    settings.device = search.find(settings.device, PluginKind::DEVICE);
    settings.converter = search.find(settings.converter, PluginKind::CONVERTER);
    SampleTail inputTail;
    SampleTail outputTail;
    RunTimeline timeline;
    RunSeams seams;
    if (!settings.plotPath.empty()) {
        seams.inputObservers.push_back(&inputTail);
        seams.outputObservers.push_back(&outputTail);
        seams.timeline = &timeline;
    }
    // The file to play is opened before any plug-in loads, so that a bad one fails first; the
    // recording is made once the device has said what its samples are (InputRecorder::begin).
    std::unique_ptr<RecordingSource> playback;
    if (!settings.playPath.empty()) {
        playback = std::make_unique<RecordingSource>(settings.playPath);
        seams.source = playback.get();
        const PlaybackOptions::Fit fit =
            PlaybackOptions::fit(DeviceProbe::description(settings.device), playback->format(),
                                 settings.playPath, settings.options);
        if (fit.recorder) {
            playback->playAtFullScale();
        }
        for (const std::string& warning : fit.warnings) {
            console.line("tovan-stream: warning: " + warning);
        }
    }
    std::unique_ptr<InputRecorder> recorder;
    if (!settings.recordPath.empty()) {
        tovanrecording::CsvLayout layout;
        layout.timeColumn = settings.timeColumn;
        layout.channelNames = settings.channelNames;
        recorder = std::make_unique<InputRecorder>(settings.recordPath, settings.options,
                                                   settings.samples, layout, settings.recordType);
        if (settings.recordPath == "-") {
#if defined(_WIN32)
            _setmode(_fileno(stdout), _O_BINARY); // raw samples pass as they are
#else
            // A reader that goes away (| head) makes the next write fail with EPIPE instead of
            // ending the process: the run then closes the device and reports why.
            std::signal(SIGPIPE, SIG_IGN);
#endif
        }
        seams.inputObservers.push_back(recorder.get());
    }
    Interruption::install();
    RunFigures figures = StreamRun(settings, console, seams).execute();
    if (recorder) {
        figures.recording = recorder->finish();
    }
    if (playback) {
        figures.playback = playback->figures();
    }
    if (!settings.plotPath.empty()) {
        SvgPlot(figures, inputTail, outputTail, timeline, settings.options)
            .write(settings.plotPath);
    }
    std::ostream& out = textOutput(settings);
    if (figures.interruptedBy == "Ctrl-C") {
        startOnAFreshLine(console, out);
    }
    if (settings.json) {
        SummaryPrinter::printJson(figures, out);
    } else {
        SummaryPrinter::printText(figures, out);
    }
    return 0;
}

int act(const StreamSettings& settings, const char* argv0, Console& console) {
    if (settings.action == Action::HELP) {
        std::cout << CommandLine::help();
        return 0;
    }
    if (settings.action == Action::VERSION) {
        std::cout << "tovan-stream with tovancore " << tovancore_version << " ("
                  << tovancore_build_date << ")\n";
        return 0;
    }
    const PluginSearchPath search =
        PluginSearchPath::forTool(argv0, std::getenv("TOVAN_PLUGIN_PATH"), settings.pluginFolders);
    if (settings.action == Action::LIST) {
        InventoryPrinter::printList(search.folders(), ModuleCatalog::survey(search), settings.json,
                                    std::cout);
        return 0;
    }
    if (settings.action == Action::PROBE) {
        const DeviceProfile profile = DeviceProbe::probe(
            search.find(settings.device, PluginKind::DEVICE),
            search.find(settings.converter, PluginKind::CONVERTER), settings.options);
        InventoryPrinter::printProbe(profile, settings.json, std::cout);
        return 0;
    }
    return stream(settings, search, console);
}

// What went to standard output must have reached it: a full disk or a closed pipe is an error.
// samplesOnOutput: standard output carries the recording alone, whose writer has told such an
// error already.
int finish(int status, const ErrorReport& report, bool samplesOnOutput = false) {
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::cout.clear();
        if (samplesOnOutput && status != 0) {
            return status;
        }
        return report("tovan:stream:couldNotWriteOutput",
                      "The output could not be written to standard output.", FAILED);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Console console(Console::isTerminal());
    StreamSettings settings;
    try {
        settings = CommandLine::parse(argc, argv);
    } catch (const bravok::BkException& error) {
        const ErrorReport report(console, asksForJson(argc, argv));
        return finish(report(error.getIdentifier(), error.getMessage(), BAD_COMMAND_LINE,
                             "\nusage: see tovan-stream --help"),
                      report);
    }
    const ErrorReport report(console, settings.json, textOutput(settings));
    // An error is copied into text here, after the run's channel and converter have unwound; see
    // StreamRun.
    int status = 0;
    try {
        status = act(settings, argc > 0 ? argv[0] : nullptr, console);
    } catch (const bravok::BkException& error) {
        status = report(error.getIdentifier(), error.getMessage(), FAILED);
    } catch (const std::exception& error) {
        status = report("tovan:stream:failed", error.what(), FAILED);
    } catch (...) {
        status =
            report("tovan:stream:failed", "The run ended on an exception of unknown type.", FAILED);
    }
    return finish(status, report, settings.recordPath == "-");
}
