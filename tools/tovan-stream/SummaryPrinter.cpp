#include "SummaryPrinter.hpp"

#include <cstdio>
#include <iomanip>

namespace tovanstream {

void SummaryPrinter::printText(const RunFigures& figures, std::ostream& out) {
    out << "summary: " << std::fixed << std::setprecision(3) << figures.elapsedSeconds
        << " s streamed" << (figures.interrupted ? " (interrupted by Ctrl-C)" : "") << "\n";
    out << "  converter " << figures.converterPath << "\n  device    " << figures.devicePath
        << "\n";
    printDirectionText("input ", figures.input, figures.elapsedSeconds, false, out);
    printDirectionText("output", figures.output, figures.elapsedSeconds, true, out);
    out << "  events    " << figures.messageEvents << " message, " << figures.propertyEvents
        << " property, " << figures.customEvents << " custom\n";
}

void SummaryPrinter::printDirectionText(const char* name, const DirectionFigures& figures,
                                        double seconds, bool output, std::ostream& out) {
    out << "  " << name << "    ";
    if (!figures.streamed) {
        out << "not streamed\n";
        return;
    }
    out << figures.samples << " samples in " << figures.buffers << " buffers, " << std::fixed
        << std::setprecision(1) << rate(figures.samples, seconds) << " samples/s, "
        << (figures.limit == 0 ? std::string("synchronous")
                               : "limit " + std::to_string(figures.limit))
        << ", " << figures.queuedAtClose << " queued at close";
    if (output) {
        out << ", " << figures.refusals << " refusals";
    }
    if (figures.deviceDone) {
        out << ", device done";
    }
    out << "\n";
}

void SummaryPrinter::printJson(const RunFigures& figures, std::ostream& out) {
    out << std::setprecision(6) << std::fixed;
    out << "{\n  \"converter\": " << quoted(figures.converterPath)
        << ",\n  \"device\": " << quoted(figures.devicePath)
        << ",\n  \"elapsedSeconds\": " << figures.elapsedSeconds
        << ",\n  \"interrupted\": " << (figures.interrupted ? "true" : "false")
        << ",\n  \"input\": ";
    printDirectionJson(figures.input, figures.elapsedSeconds, false, out);
    out << ",\n  \"output\": ";
    printDirectionJson(figures.output, figures.elapsedSeconds, true, out);
    out << ",\n  \"events\": {\"message\": " << figures.messageEvents
        << ", \"property\": " << figures.propertyEvents << ", \"custom\": " << figures.customEvents
        << "},\n  \"deviceProperties\": ";
    printMapJson(figures.deviceProperties, out);
    out << ",\n  \"lastPropertyEvents\": ";
    printMapJson(figures.lastPropertyEvents, out);
    out << "\n}\n";
}

void SummaryPrinter::printDirectionJson(const DirectionFigures& figures, double seconds,
                                        bool output, std::ostream& out) {
    out << "{\"streamed\": " << (figures.streamed ? "true" : "false")
        << ", \"mode\": " << (figures.limit == 0 ? "\"synchronous\"" : "\"asynchronous\"")
        << ", \"limit\": " << figures.limit << ", \"samples\": " << figures.samples
        << ", \"buffers\": " << figures.buffers << ", \"queuedAtClose\": " << figures.queuedAtClose;
    if (output) {
        out << ", \"refusals\": " << figures.refusals;
    }
    out << ", \"samplesPerSecond\": " << rate(figures.samples, seconds)
        << ", \"deviceDone\": " << (figures.deviceDone ? "true" : "false") << "}";
}

void SummaryPrinter::printMapJson(const std::map<std::string, std::string>& values,
                                  std::ostream& out) {
    out << "{";
    const char* separator = "";
    for (const auto& entry : values) {
        out << separator << quoted(entry.first) << ": " << quoted(entry.second);
        separator = ", ";
    }
    out << "}";
}

std::string SummaryPrinter::quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned int>(c));
                result += escaped;
            } else {
                result += c;
            }
        }
    }
    return result + "\"";
}

double SummaryPrinter::rate(unsigned long long samples, double seconds) {
    return seconds > 0.0 ? static_cast<double>(samples) / seconds : 0.0;
}

} // namespace tovanstream
