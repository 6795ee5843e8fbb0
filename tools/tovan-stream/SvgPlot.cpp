/*
 * Draws one run as an SVG of four stacked panels and stores it in a file. A write renders the
 * whole document into memory and then copies it out, and rendering places a box for each panel,
 * scales the data to it and emits the frame before the lines. Waveforms are scaled to their own
 * lowest and highest sample, while the two directions share one scale in the throughput panel and
 * a fixed one in the queue panel. The helpers keep no state: they append to the stream they are
 * given, so the order of calls is the order of elements and later ones are painted on top.
 */
#include "SvgPlot.hpp"

#include <bravok/BkException.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tovanstream {

namespace {

constexpr double WIDTH = 960.0;
constexpr double PANEL_HEIGHT = 170.0;
constexpr double MARGIN_LEFT = 90.0;
constexpr double MARGIN_RIGHT = 20.0;
// The gap has to hold the x labels under one box (baseline 14 below it) and the title over the
// next (baseline 10 above it).
constexpr double PANEL_GAP = 60.0;
constexpr double TOP = 50.0;
const char* const INPUT_COLOUR = "#1f77b4";
const char* const OUTPUT_COLOUR = "#d62728";

// A panel's plotting area in SVG units, with the mapping from data values to positions in it.
// Values outside low to high land outside the box, as nothing clips them.
struct Box {
    double left;
    double top;
    double width;
    double height;

    // An empty range gives the left edge instead of a division by zero.
    double x(double value, double low, double high) const {
        return left + (high > low ? (value - low) / (high - low) : 0.0) * width;
    }
    // SVG's y grows downwards, so the share is subtracted from the bottom edge: with top 80 and
    // height 170, low maps to 250 and high to 80. An empty range gives the middle.
    double y(double value, double low, double high) const {
        return top + height - (high > low ? (value - low) / (high - low) : 0.5) * height;
    }
};

struct Range {
    double low;
    double high;
};

// The format must take exactly one double. Text beyond 63 characters is cut off.
std::string number(double value, const char* format = "%.2f") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Seventeen significant digits are enough to read the identical double back; 0.1 becomes
// 0.10000000000000001.
std::string exact(double value) { return number(value, "%.17g"); }

std::string label(double value) { return number(value, "%.6g"); }

// Text for an XML document: markup characters escaped, and every byte that is not part of a
// well-formed UTF-8 sequence (nor a character XML allows) replaced by U+FFFD.
std::string xmlText(const std::string& text) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot
        // start one, such as a stray continuation byte.
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        // Each following byte must exist and have the form 10xxxxxx. Setting length to 0 also ends
        // the loop.
        for (std::size_t next = 1; next < length; ++next) {
            if (at + next >= text.size() ||
                (static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) {
                length = 0;
            }
        }
        // Only one byte is skipped after a bad one, so a good character right behind it survives:
        // C3 followed by 'A' gives U+FFFD and then A.
        if (length == 0 || (length == 1 && byte < 0x20 && byte != '\t' && byte != '\n')) {
            result += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        const char c = text[at];
        result += c == '&'   ? "&amp;"
                  : c == '<' ? "&lt;"
                  : c == '>' ? "&gt;"
                  : c == '"' ? "&quot;"
                             : text.substr(at, length);
        at += length;
    }
    return result;
}

Range rangeOf(const std::vector<double>& values) {
    if (values.empty()) {
        return {-1.0, 1.0};
    }
    const auto bounds = std::minmax_element(values.begin(), values.end());
    Range range{*bounds.first, *bounds.second};
    if (!(range.high > range.low)) {
        range = {range.low - 1.0, range.high + 1.0};
    }
    return range;
}

// The title is escaped here, but xUnit goes out as it is and must hold no markup.
void frame(std::ostream& out, const Box& box, const std::string& title, Range x, Range y,
           const std::string& xUnit) {
    out << "<g class=\"frame\">\n"
        << "<text x=\"" << number(box.left) << "\" y=\"" << number(box.top - 10)
        << "\" font-size=\"15\">" << xmlText(title) << "</text>\n"
        << "<rect x=\"" << number(box.left) << "\" y=\"" << number(box.top) << "\" width=\""
        << number(box.width) << "\" height=\"" << number(box.height)
        << "\" fill=\"none\" stroke=\"#888\"/>\n";
    out << "<text x=\"" << number(box.left - 6) << "\" y=\"" << number(box.top + 12)
        << "\" font-size=\"11\" text-anchor=\"end\">" << label(y.high) << "</text>\n"
        << "<text x=\"" << number(box.left - 6) << "\" y=\"" << number(box.top + box.height)
        << "\" font-size=\"11\" text-anchor=\"end\">" << label(y.low) << "</text>\n"
        << "<text x=\"" << number(box.left) << "\" y=\"" << number(box.top + box.height + 14)
        << "\" font-size=\"11\">" << label(x.low) << xUnit << "</text>\n"
        << "<text x=\"" << number(box.left + box.width) << "\" y=\""
        << number(box.top + box.height + 14) << "\" font-size=\"11\" text-anchor=\"end\">"
        << label(x.high) << xUnit << "</text>\n"
        << "</g>\n";
}

// Entries sit 80 units apart, starting 160 from the right edge, so places 0 and 1 fit beside the
// title.
void legend(std::ostream& out, const Box& box, const char* colour, const char* name, int place) {
    const double x = box.left + box.width - 160 + place * 80;
    out << "<text x=\"" << number(x) << "\" y=\"" << number(box.top - 10)
        << "\" font-size=\"12\" fill=\"" << colour << "\">" << name << "</text>\n";
}

// The points of one waveform: one a sample, or the lowest and highest of each column.
std::vector<std::pair<double, double>> wavePoints(const std::vector<double>& samples) {
    std::vector<std::pair<double, double>> points;
    if (samples.size() <= SvgPlot::MAX_POINTS) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            points.emplace_back(static_cast<double>(i), samples[i]);
        }
        return points;
    }
    const std::size_t columns = SvgPlot::MAX_POINTS / 2;
    for (std::size_t column = 0; column < columns; ++column) {
        // Multiplying before dividing makes the columns meet without gap or overlap: 2001 samples
        // in 1000 columns start with [0, 2) and end with [1998, 2001). There are more samples than
        // columns here, so no column is empty and both iterators can be dereferenced.
        const std::size_t from = samples.size() * column / columns;
        const std::size_t to = samples.size() * (column + 1) / columns;
        const auto bounds = std::minmax_element(samples.begin() + from, samples.begin() + to);
        // Both points share one x, so a column shows as a vertical stroke and a short peak stays
        // visible.
        points.emplace_back(static_cast<double>(from), *bounds.first);
        points.emplace_back(static_cast<double>(from), *bounds.second);
    }
    return points;
}

void waveform(std::ostream& out, const Box& box, const std::string& name,
              const DirectionFigures& figures, const SampleTail& tail, const char* colour) {
    const std::vector<double> samples = tail.samples();
    if (!figures.streamed) {
        frame(out, box, name + ": not streamed", {0, 1}, {-1, 1}, "");
        return;
    }
    // The axis labels are stream positions, whereas the points below are placed by their offset
    // within the tail, from 0 to last.
    const Range x{static_cast<double>(tail.firstPosition()),
                  static_cast<double>(tail.firstPosition() + samples.size())};
    const Range y = rangeOf(samples);
    frame(out, box,
          name + ": " + std::to_string(samples.size()) + " samples, the last second or fewer", x, y,
          "");
    // With one sample or none, 1.0 keeps the x range from being empty; a single sample then sits
    // at the left edge.
    const double last = samples.size() > 1 ? static_cast<double>(samples.size() - 1) : 1.0;
    out << "<polyline class=\"waveform\" fill=\"none\" stroke=\"" << colour
        << "\" stroke-width=\"1\" data-first=\"" << tail.firstPosition() << "\" data-y-min=\""
        << exact(y.low) << "\" data-y-max=\"" << exact(y.high) << "\" data-x-last=\"" << exact(last)
        << "\"";
    if (samples.size() <= SvgPlot::MAX_POINTS) {
        out << " data-samples=\"";
        for (std::size_t i = 0; i < samples.size(); ++i) {
            out << (i == 0 ? "" : " ") << exact(samples[i]);
        }
        out << "\"";
    }
    out << " points=\"";
    const char* separator = "";
    for (const auto& point : wavePoints(samples)) {
        // Y gets four decimals, finer than the two used for x, so small differences in value
        // survive in the 170-unit box.
        out << separator << number(box.x(point.first, 0.0, last)) << ","
            << number(box.y(point.second, y.low, y.high), "%.4f");
        separator = " ";
    }
    out << "\"/>\n";
}

// One line over the run's time.
void series(std::ostream& out, const Box& box, const std::vector<std::pair<double, double>>& line,
            Range time, Range y, const char* colour, const char* name) {
    // Without points no element is written; the panel keeps its frame and legend.
    if (line.empty()) {
        return;
    }
    out << "<polyline class=\"series\" data-name=\"" << name << "\" fill=\"none\" stroke=\""
        << colour << "\" stroke-width=\"1.5\" points=\"";
    const char* separator = "";
    for (const auto& point : line) {
        out << separator << number(box.x(point.first, time.low, time.high)) << ","
            << number(box.y(point.second, y.low, y.high));
        separator = " ";
    }
    out << "\"/>\n";
}

using Line = std::vector<std::pair<double, double>>;

// Samples per second between each look and the one before.
Line throughput(const std::vector<RunTimeline::Point>& points, bool input) {
    Line line;
    // A rate needs two looks, so the first adds no point. 24000 samples moved in 0.5 s give 48000,
    // placed at the later look's time.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double seconds = points[i].seconds - points[i - 1].seconds;
        const double moved =
            input ? static_cast<double>(points[i].samplesRead - points[i - 1].samplesRead)
                  : static_cast<double>(points[i].samplesWritten - points[i - 1].samplesWritten);
        if (seconds > 0.0) {
            line.emplace_back(points[i].seconds, moved / seconds);
        }
    }
    return line;
}

// Converts shares to percent, 0.25 to 25. A negative share adds no point, and the line runs
// straight between its neighbours.
Line fill(const std::vector<RunTimeline::Point>& points, bool input) {
    Line line;
    for (const RunTimeline::Point& point : points) {
        const double share = input ? point.inputFill : point.outputFill;
        if (share >= 0.0) {
            line.emplace_back(point.seconds, share * 100.0);
        }
    }
    return line;
}

// The common top of both rate lines. With nothing moved it is 1.0, which keeps a line of zeros on
// the bottom edge; an empty range would put it in the middle.
double highest(const Line& first, const Line& second) {
    double high = 0.0;
    for (const Line* line : {&first, &second}) {
        for (const auto& point : *line) {
            high = std::max(high, point.second);
        }
    }
    return high > 0.0 ? high : 1.0;
}

} // namespace

// Only references are kept, so all four arguments must outlive the plot.
SvgPlot::SvgPlot(const RunFigures& figures, const SampleTail& input, const SampleTail& output,
                 const RunTimeline& timeline)
    : figures(figures), input(input), output(output), timeline(timeline) {}

void SvgPlot::render(std::ostream& out) const {
    const double height = TOP + 4 * (PANEL_HEIGHT + PANEL_GAP);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(WIDTH, "%.0f")
        << "\" height=\"" << number(height, "%.0f") << "\" viewBox=\"0 0 " << number(WIDTH, "%.0f")
        << " " << number(height, "%.0f") << "\" font-family=\"sans-serif\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << number(MARGIN_LEFT)
        << "\" y=\"24\" font-size=\"17\">tovan-stream: " << xmlText(figures.devicePath) << ", "
        << number(figures.elapsedSeconds, "%.3f") << " s</text>\n";
    // Panel tops fall at 80, 310, 540 and 770. The last box ends at 940, leaving room for its
    // labels within the height of 970.
    const auto box = [](int index) {
        return Box{MARGIN_LEFT, TOP + PANEL_GAP / 2 + index * (PANEL_HEIGHT + PANEL_GAP),
                   WIDTH - MARGIN_LEFT - MARGIN_RIGHT, PANEL_HEIGHT};
    };
    waveform(out, box(0), "input", figures.input, input, INPUT_COLOUR);
    waveform(out, box(1), "output", figures.output, output, OUTPUT_COLOUR);

    const std::vector<RunTimeline::Point>& points = timeline.points();
    // The last point's time ends the axis, so points must be in time order. The 1 ms minimum keeps
    // the range from being empty on a very short run.
    const Range time{0.0, points.empty() ? 1.0 : std::max(points.back().seconds, 1e-3)};
    const Line inputRate = throughput(points, true);
    const Line outputRate = throughput(points, false);
    const Range rate{0.0, highest(inputRate, outputRate)};
    frame(out, box(2), "throughput, samples/s", time, rate, " s");
    legend(out, box(2), INPUT_COLOUR, "input", 0);
    legend(out, box(2), OUTPUT_COLOUR, "output", 1);
    series(out, box(2), inputRate, time, rate, INPUT_COLOUR, "input");
    series(out, box(2), outputRate, time, rate, OUTPUT_COLOUR, "output");

    const Line inputFill = fill(points, true);
    const Line outputFill = fill(points, false);
    const Range percent{0.0, 100.0};
    frame(out, box(3), "queue fill, % of the limit", time, percent, " s");
    legend(out, box(3), INPUT_COLOUR, "input", 0);
    legend(out, box(3), OUTPUT_COLOUR, "output", 1);
    series(out, box(3), inputFill, time, percent, INPUT_COLOUR, "input");
    series(out, box(3), outputFill, time, percent, OUTPUT_COLOUR, "output");
    out << "</svg>\n";
}

// The tool calls this before it prints the summary, so a throw here ends the run with an error
// report in place of the summary.
void SvgPlot::write(const std::string& path) const {
    // Rendering comes before the file is opened, so an exception during it leaves an existing file
    // untouched.
    std::ostringstream document;
    render(document);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << document.str();
    // Closing flushes what is still buffered, so the single check after it covers a failed open,
    // write or flush.
    file.close();
    if (!file) {
        const std::string message = "The picture could not be written to '" + path + "'.";
        throw bravok::BkException("tovan:stream:couldNotWritePlot", message.c_str());
    }
}

} // namespace tovanstream
