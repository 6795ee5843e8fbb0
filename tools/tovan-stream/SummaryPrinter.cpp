/*
 * Turns the figures of a finished run into its closing summary, as aligned lines of text or as one
 * JSON object. Both forms only read the same RunFigures. printText writes its lines straight to
 * the stream and hands each direction to printDirectionText, while printJson first builds the
 * whole object from directionJson, descriptionJson and fileJson and writes it once at the end.
 * Sections on a recording or a playback appear only where the run used one. Nothing is kept
 * between calls, so the two forms do not depend on each other's order.
 */
#include "SummaryPrinter.hpp"

#include "JsonText.hpp"
#include "NumberText.hpp"

#include <cstdio>
#include <sstream>
#include <string>

namespace tovanstream {

namespace {

// Written into the text rather than set on the stream, so that no precision carries over to the
// next number.
std::string fixed(double value, int decimals) {
    // snprintf never writes past the array: a number too long for it is cut short and still ends
    // in a null.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The output flag adds what only the written direction has: the samples the device took and the
// refusals. Both directions otherwise carry the same keys, also when streamed is false.
nlohmann::json directionJson(const DirectionFigures& figures, double seconds, bool output) {
    // A braced list whose elements are all pairs that begin with a string becomes a JSON object.
    // One element of another shape would turn the whole list into an array.
    nlohmann::json direction{
        {"streamed", figures.streamed},
        {"mode", figures.limit == 0 ? "synchronous" : "asynchronous"},
        {"limit", figures.limit},
        {"samples", figures.samples},
        {"buffers", figures.buffers},
        {"queuedAtClose", figures.queuedAtClose},
        {"samplesPerSecond", seconds > 0.0 ? static_cast<double>(figures.samples) / seconds : 0.0},
        {"deviceDone", figures.deviceDone}};
    if (output) {
        direction["taken"] = figures.taken();
        direction["refusals"] = figures.refusals;
    }
    return direction;
}

// A played file tells whether it was read to its end; a recorded one tells how the file holds the
// samples and what is missing between them.
nlohmann::json fileJson(const FileFigures& file, bool played) {
    nlohmann::json text{{"path", file.path},
                        {"samples", file.samples},
                        {"sampleFormat", file.sampleFormat},
                        {"sampleRate", file.sampleRate},
                        {"channels", file.channels}};
    if (played) {
        text["wholeFile"] = file.wholeFile;
    } else {
        text["fileFormat"] = file.fileFormat;
        text["exact"] = file.exact;
        text["gaps"] = file.gaps;
        text["lostSamples"] = file.lostSamples;
        text["gapsOfUnknownSize"] = file.gapsOfUnknownSize;
    }
    return text;
}

// "float64, 48000 Hz, 1 channel"; a recording also says how the file holds its samples:
// "int16 as WAV 16-bit PCM, 48000 Hz, 1 channel".
std::string formatText(const FileFigures& file) {
    std::ostringstream text;
    text << file.sampleFormat;
    // The "as" part depends on the text alone, so a file with an empty fileFormat shows just its
    // sample format.
    if (!file.fileFormat.empty()) {
        text << " as " << file.fileFormat;
    }
    text << ", ";
    // A rate of 0 stands for none known and is left out, rather than shown as 0 Hz.
    if (file.sampleRate > 0.0) {
        text << NumberText::plain(file.sampleRate) << " Hz, ";
    }
    text << NumberText::counted(file.channels, "channel");
    return text.str();
}

// "; 2 gaps before its samples, 300 samples lost" where the recording has gaps.
std::string gapText(const FileFigures& file) {
    if (file.gaps == 0) {
        return "";
    }
    std::string text = "; " + NumberText::counted(file.gaps, "gap") + " before its samples, " +
                       NumberText::counted(file.lostSamples, "sample") + " lost";
    // Gaps of unknown size are told apart because they have no number to show among the samples
    // lost: "; 3 gaps before its samples, 300 samples lost (and 1 of unknown size)".
    if (file.gapsOfUnknownSize > 0) {
        text += " (and " + std::to_string(file.gapsOfUnknownSize) + " of unknown size)";
    }
    return text;
}

const char* clockName(tovandevkit::SampleClock clock) {
    // The switch has no default, so a compiler that warns of unhandled enumerators can point here
    // when a clock is added. Until then such a value falls through to "unknown".
    switch (clock) {
    case tovandevkit::SampleClock::HOST_MONOTONIC:
        return "monotonic";
    case tovandevkit::SampleClock::SYSTEM:
        return "system";
    case tovandevkit::SampleClock::DEVICE:
        return "device";
    case tovandevkit::SampleClock::UNKNOWN:
        break;
    }
    return "unknown";
}

nlohmann::json descriptionJson(const InputDescriptionFigures& figures) {
    nlohmann::json description{{"described", figures.described},
                               {"gaps", figures.gaps},
                               {"lostSamples", figures.lostSamples},
                               {"gapsOfUnknownSize", figures.gapsOfUnknownSize},
                               {"overflows", figures.overflows},
                               {"endOfStream", figures.endOfStream},
                               {"sampleRate", figures.sampleRate},
                               {"channels", figures.channels},
                               {"firstSampleClock", clockName(figures.firstSampleClock)}};
    // A time means nothing without its clock, so the key is absent rather than 0 when the clock is
    // unknown. Readers of the JSON must test firstSampleClock or the key itself.
    if (figures.firstSampleClock != tovandevkit::SampleClock::UNKNOWN) {
        description["firstSampleTime"] = figures.firstSampleTime;
    }
    return description;
}

} // namespace

// The values of each line start at column 12, so a new label must be padded to that width.
void SummaryPrinter::printText(const RunFigures& figures, std::ostream& out) {
    out << "summary: " << fixed(figures.elapsedSeconds, 3) << " s streamed"
        << (figures.interruptedBy.empty() ? "" : " (interrupted by " + figures.interruptedBy + ")")
        << "\n";
    out << "  converter " << figures.converterPath << "\n  device    " << figures.devicePath
        << "\n";
    // The blank after "input" makes the name as long as "output", which keeps the two lines
    // aligned.
    printDirectionText("input ", figures.input, figures.elapsedSeconds, false, out);
    // The text leaves out the buffers line when nothing was described. The JSON form always has
    // inputBuffers and says so in its "described" key.
    if (figures.input.streamed && figures.inputDescription.described) {
        printDescriptionText(figures.inputDescription, out);
    }
    printDirectionText("output", figures.output, figures.elapsedSeconds, true, out);
    if (figures.recording.used()) {
        // A path of "-" means the samples went to standard output, so the words replace it here.
        // The JSON form keeps the "-".
        out << "  record    " << NumberText::counted(figures.recording.samples, "sample") << " to "
            << (figures.recording.path == "-" ? "standard output" : figures.recording.path) << " ("
            << formatText(figures.recording) << ")" << gapText(figures.recording) << "\n";
    }
    if (figures.playback.used()) {
        out << "  play      " << NumberText::counted(figures.playback.samples, "sample") << " from "
            << figures.playback.path << " (" << formatText(figures.playback) << "), "
            << (figures.playback.wholeFile ? "the whole file" : "not to its end") << "\n";
    }
    out << "  events    " << figures.messageEvents << " message, " << figures.propertyEvents
        << " property, " << figures.customEvents << " custom\n";
}

void SummaryPrinter::printDirectionText(const char* name, const DirectionFigures& figures,
                                        double seconds, bool output, std::ostream& out) {
    out << "  " << name << "    ";
    // A direction that did not stream ends here, since its counts and rate would only be zeros
    // that look like a result.
    if (!figures.streamed) {
        out << "not streamed\n";
        return;
    }
    // For example "96000 samples read in 375 buffers, 48000 samples/s, limit 4096" for 96000
    // samples in 2 s.
    out << NumberText::counted(figures.samples, "sample") << " " << (output ? "written" : "read")
        << " in " << NumberText::counted(figures.buffers, "buffer") << ", "
        << NumberText::plain(rate(figures.samples, seconds), 1) << " samples/s, "
        << (figures.limit == 0 ? std::string("synchronous")
                               : "limit " + std::to_string(figures.limit));
    if (output) {
        out << ", " << figures.taken() << " taken by the device";
    }
    out << ", " << figures.queuedAtClose << " queued at close";
    if (output) {
        out << ", " << NumberText::counted(figures.refusals, "refusal");
    }
    if (figures.deviceDone) {
        out << ", device done";
    }
    out << "\n";
}

// "  buffers   first sample at 12.000000000 s (monotonic), 1000 frames/s, 1 channel; 2 gaps,
// 8 samples lost, 0 overflows, end of stream"
void SummaryPrinter::printDescriptionText(const InputDescriptionFigures& figures,
                                          std::ostream& out) {
    out << "  buffers   first sample ";
    if (figures.firstSampleClock == tovandevkit::SampleClock::UNKNOWN) {
        out << "at an unknown time";
    } else {
        // The time is a count of nanoseconds: 12000000000 / 1e9 with nine decimals gives
        // 12.000000000 s. The JSON form passes the count on undivided.
        out << "at " << fixed(static_cast<double>(figures.firstSampleTime) / 1e9, 9) << " s ("
            << clockName(figures.firstSampleClock) << ")";
    }
    out << ", ";
    if (figures.sampleRate > 0.0) {
        out << NumberText::plain(figures.sampleRate) << " frames/s";
    } else {
        out << "rate unknown";
    }
    out << ", " << NumberText::counted(figures.channels, "channel") << "; "
        << NumberText::counted(figures.gaps, "gap") << ", "
        << NumberText::counted(figures.lostSamples, "sample") << " lost";
    if (figures.gapsOfUnknownSize > 0) {
        out << " (and " << NumberText::counted(figures.gapsOfUnknownSize, "gap")
            << " of unknown size)";
    }
    out << ", " << NumberText::counted(figures.overflows, "overflow");
    if (figures.endOfStream) {
        out << ", end of stream";
    }
    out << "\n";
}

// nlohmann::json sorts an object's keys by name, so the order in which they are added here does
// not reach the reader.
void SummaryPrinter::printJson(const RunFigures& figures, std::ostream& out) {
    const double seconds = figures.elapsedSeconds;
    // "interrupted" is always there as a yes or no, while "interruptedBy" is added further down
    // only when there is a name to give.
    nlohmann::json summary{{"converter", figures.converterPath},
                           {"device", figures.devicePath},
                           {"elapsedSeconds", seconds},
                           {"interrupted", !figures.interruptedBy.empty()},
                           {"input", directionJson(figures.input, seconds, false)},
                           {"inputBuffers", descriptionJson(figures.inputDescription)},
                           {"output", directionJson(figures.output, seconds, true)},
                           {"events",
                            {{"message", figures.messageEvents},
                             {"property", figures.propertyEvents},
                             {"custom", figures.customEvents}}},
                           {"deviceProperties", figures.deviceProperties},
                           {"lastPropertyEvents", figures.lastPropertyEvents}};
    if (figures.recording.used()) {
        summary["recording"] = fileJson(figures.recording, false);
    }
    if (figures.playback.used()) {
        summary["playback"] = fileJson(figures.playback, true);
    }
    if (!figures.interruptedBy.empty()) {
        summary["interruptedBy"] = figures.interruptedBy;
    }
    JsonText::write(summary, out);
}

// A run that ended before any time passed has a rate of 0 instead of a division by zero, which
// would print as inf or nan. directionJson makes the same choice for JSON.
double SummaryPrinter::rate(unsigned long long samples, double seconds) {
    return seconds > 0.0 ? static_cast<double>(samples) / seconds : 0.0;
}

} // namespace tovanstream
