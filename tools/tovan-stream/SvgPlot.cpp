/*
 * Draws a run as one SVG document: a heading of text lines, then panels stacked from top to
 * bottom. render() makes a Waveform of each streamed direction and lines of throughput and queue
 * fill from the timeline, counts the panels to fix the picture's height, and then writes them in
 * order. Within a panel, PlotScale gives the range and ticks, Box turns values into pixels, and
 * small helpers write grid, line, band, dots and legend to the one output stream. Later elements
 * cover earlier ones, so the order of the calls matters. write() renders in memory before it opens
 * the file.
 */
#include "SvgPlot.hpp"

#include "NumberText.hpp"
#include "PlotScale.hpp"
#include "PluginSearchPath.hpp"

#include <bravok/BkException.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tovanstream {

namespace {

// All lengths are in the units of the viewBox, which are pixels at the picture's own size.
// PLOT_WIDTH comes to 1000 - 84 - 36 = 880.
constexpr double WIDTH = 1000.0;
constexpr double MARGIN_LEFT = 84.0;
constexpr double MARGIN_RIGHT = 36.0;
constexpr double PLOT_WIDTH = WIDTH - MARGIN_LEFT - MARGIN_RIGHT;
// Must stay below the last heading line, whose baseline render() puts at 88.
constexpr double HEADING_HEIGHT = 104.0;
constexpr double PANEL_TITLE = 32.0; // from a panel's top to its box
constexpr double BOX_HEIGHT = 170.0;
// 32 + 170 + 44 = 246. The last 44 hold what axes() writes under the box: tick labels 15 below it
// and the axis title 32 below it.
constexpr double PANEL_HEIGHT = PANEL_TITLE + BOX_HEIGHT + 44.0;
constexpr double PANEL_GAP = 12.0;
// The waveform's box beside its detail, when both are drawn.
constexpr double DETAIL_GAP = 44.0;
constexpr double DETAIL_WIDTH = 250.0;
// Samples in the detail: two and a half pixels each, each marked by a dot.
constexpr std::size_t DETAIL_SAMPLES = 100;
// 880 - 44 - 250 = 586, so that band, gap and detail together fill the same width as a box that
// stands alone.
constexpr double MAIN_WIDTH = PLOT_WIDTH - DETAIL_GAP - DETAIL_WIDTH;
// The tick counts are requests handed to PlotScale, which decides on the ticks themselves.
constexpr int X_TICKS = 12;
constexpr int Y_TICKS = 5;
// About how wide a character of the legend's 12-pixel text is.
constexpr double CHARACTER_WIDTH = 6.3;
const char* const INPUT_COLOUR = "#1f77b4";
const char* const OUTPUT_COLOUR = "#d62728";
const char* const GRID_COLOUR = "#e3e3e3";
const char* const FRAME_COLOUR = "#999";
const char* const TEXT_COLOUR = "#222";
const char* const QUIET_COLOUR = "#555";

// A plot area in the picture's pixels. Its x() and y() divide by the range of the scale, so a
// scale must have a high above its low.
struct Box {
    double left;
    double top;
    double width;
    double height;

    double bottom() const { return top + height; }
    // The scale's low falls on the left edge and its high on the right: with left 84, width 880
    // and a scale of 0 to 2, the value 1 lands at 84 + 0.5 * 880 = 524.
    double x(double value, const PlotScale& scale) const {
        return left + (value - scale.low()) / (scale.high() - scale.low()) * width;
    }
    // SVG counts y downwards, so the value's share is taken off the bottom: with top 136 and
    // height 170, the value 0.5 on a scale of -1 to 1 lands at 306 - 0.75 * 170 = 178.5.
    double y(double value, const PlotScale& scale) const {
        return bottom() - (value - scale.low()) / (scale.high() - scale.low()) * height;
    }
};

// The format must take exactly one double. Two decimals are enough for a place on the picture and
// keep the document small.
std::string number(double value, const char* format = "%.2f") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// 17 significant digits are enough to read the same double back, which the data attributes rely
// on.
std::string exact(double value) { return number(value, "%.17g"); }

// Text for an XML document: markup characters escaped, and every byte that is not part of a
// well-formed UTF-8 sequence (nor a character XML allows) replaced by U+FFFD.
std::string xmlText(const std::string& text) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // The lead byte's top bits tell the length of the sequence. A continuation byte with no
        // lead, or a lead byte of 0xF8 and above, gives 0.
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        // Each further byte must look like 10xxxxxx and lie within the text. Setting length to 0
        // marks the sequence as broken and also ends this loop.
        for (std::size_t next = 1; next < length; ++next) {
            if (at + next >= text.size() ||
                (static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) {
                length = 0;
            }
        }
        // Only one byte is skipped, so the scan picks up again at the very next one: 0xE2 followed
        // by "A" becomes the replacement character and then "A". Of the control characters below
        // 0x20, only tab and newline are kept.
        if (length == 0 || (length == 1 && byte < 0x20 && byte != '\t' && byte != '\n')) {
            result += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        // For a longer sequence c is its lead byte, which equals none of the four markup
        // characters, so the sequence is copied whole.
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

// Only the words are escaped. Colour, anchor and class name go into the markup as they are, so
// callers must pass plain constants. The y given is the text's baseline.
void text(std::ostream& out, double x, double y, const std::string& words, int size,
          const char* colour = TEXT_COLOUR, const char* anchor = "start",
          const char* className = nullptr) {
    out << "<text";
    if (className != nullptr) {
        out << " class=\"" << className << "\"";
    }
    out << " x=\"" << number(x) << "\" y=\"" << number(y) << "\" font-size=\"" << size
        << "\" fill=\"" << colour << "\" text-anchor=\"" << anchor << "\">" << xmlText(words)
        << "</text>\n";
}

// The grid of both scales behind a box, the box, each tick's label and the x axis's title.
void axes(std::ostream& out, const Box& box, const PlotScale& xs, const PlotScale& ys,
          const std::string& xTitle, bool yLabels = true) {
    // The grid comes first and the frame after it, so the frame covers the ends of the grid lines.
    // Callers draw the axes before the samples for the same reason.
    out << "<g class=\"axes\">\n";
    for (const double tick : xs.ticks()) {
        const double x = box.x(tick, xs);
        out << "<line x1=\"" << number(x) << "\" y1=\"" << number(box.top) << "\" x2=\""
            << number(x) << "\" y2=\"" << number(box.bottom()) << "\" stroke=\"" << GRID_COLOUR
            << "\"/>\n";
        text(out, x, box.bottom() + 15, xs.label(tick), 11, QUIET_COLOUR, "middle", "x-tick");
    }
    for (const double tick : ys.ticks()) {
        const double y = box.y(tick, ys);
        out << "<line x1=\"" << number(box.left) << "\" y1=\"" << number(y) << "\" x2=\""
            << number(box.left + box.width) << "\" y2=\"" << number(y) << "\" stroke=\""
            << GRID_COLOUR << "\"/>\n";
        // A box that shares the y scale of the one to its left leaves out the labels but keeps the
        // grid lines.
        if (yLabels) {
            text(out, box.left - 6, y + 4, ys.label(tick), 11, QUIET_COLOUR, "end", "y-tick");
        }
    }
    out << "<rect x=\"" << number(box.left) << "\" y=\"" << number(box.top) << "\" width=\""
        << number(box.width) << "\" height=\"" << number(box.height) << "\" fill=\"none\" stroke=\""
        << FRAME_COLOUR << "\"/>\n";
    text(out, box.left + box.width / 2, box.bottom() + 32, xTitle, 12, QUIET_COLOUR, "middle",
         "x-title");
    out << "</g>\n";
}

struct LegendEntry {
    const char* colour;
    bool band; // a band of a waveform's lowest to highest, else a line
    std::string name;
};

// The entries right-aligned on a panel's title row, each a swatch and its name after it. Each
// name starts where its estimated width says, so that a name wider than estimated runs to the
// right rather than into its swatch.
void legend(std::ostream& out, double right, double baseline,
            const std::vector<LegendEntry>& entries) {
    // Works from the last entry to the first, moving x leftwards. With the right edge at 964,
    // "samples" is taken as 7 * 6.3 = 44.1 wide and starts at 919.9, its swatch at 895.9, and the
    // entry before it must end at 877.9.
    out << "<g class=\"legend\">\n";
    double x = right;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const double start = x - static_cast<double>(entry->name.size()) * CHARACTER_WIDTH;
        text(out, start, baseline, entry->name, 12, TEXT_COLOUR, "start", "legend-name");
        // A swatch is 18 wide with a gap of 6 between it and its name.
        const double swatch = start - 6 - 18;
        if (entry->band) {
            out << "<rect x=\"" << number(swatch) << "\" y=\"" << number(baseline - 9)
                << "\" width=\"18\" height=\"10\" fill=\"" << entry->colour
                << "\" fill-opacity=\"0.35\" stroke=\"" << entry->colour << "\"/>\n";
        } else {
            out << "<line x1=\"" << number(swatch) << "\" y1=\"" << number(baseline - 4)
                << "\" x2=\"" << number(swatch + 18) << "\" y2=\"" << number(baseline - 4)
                << "\" stroke=\"" << entry->colour << "\" stroke-width=\"2\"/>\n";
        }
        x = swatch - 18;
    }
    out << "</g>\n";
}

// A direction's samples and how their positions become the x axis: seconds at the rate, or
// sample numbers where no rate is known. The samples of several channels come interleaved, a
// frame of `channels` samples each rate-th of a second.
struct Waveform {
    // first is the place in the stream of samples[0], so the axis shows stream positions even
    // though only the tail of the samples is held. A rate of 0 means none is known. channels must
    // be at least 1, because xOf() divides by it.
    const char* name;
    const char* colour;
    std::vector<double> samples;
    unsigned long long first = 0;
    double rate = 0.0;
    unsigned int channels = 1;

    // Positions count single samples, not frames: position 96000 at 48000 frames/s with 2 channels
    // is 96000 / (48000 * 2) = 1 s.
    double xOf(double position) const {
        return rate > 0.0 ? position / (rate * channels) : position;
    }
    std::string xTitle() const {
        if (rate <= 0.0) {
            return "sample number in the stream (no sample rate known)";
        }
        return "time in the stream, s (at " + NumberText::plain(rate) +
               (channels > 1 ? " frames/s, " + std::to_string(channels) + " channels interleaved)"
                             : " samples/s)");
    }
};

// Lets a reader of the document turn a drawn y back into a sample's value: the share (bottom - y)
// / (bottom - top) of the range from data-y-min to data-y-max. The edges and limits are therefore
// written in full precision.
void dataAttributes(std::ostream& out, const Box& box, unsigned long long first,
                    const PlotScale& ys) {
    out << " data-first=\"" << first << "\" data-y-min=\"" << exact(ys.low()) << "\" data-y-max=\""
        << exact(ys.high()) << "\" data-bottom=\"" << exact(box.bottom()) << "\" data-top=\""
        << exact(box.top) << "\"";
}

// Samples from..to of the waveform, one point each, over the x scale.
void sampleLine(std::ostream& out, const char* className, const Box& box, const Waveform& wave,
                std::size_t from, std::size_t to, const PlotScale& xs, const PlotScale& ys) {
    out << "<polyline class=\"" << className << "\" fill=\"none\" stroke=\"" << wave.colour
        << "\" stroke-width=\"1.2\" stroke-linejoin=\"round\"";
    dataAttributes(out, box, wave.first + from, ys);
    // Holds all samples of the range, including those that are not finite. The points below leave
    // those out, so the two lists can differ in length.
    out << " data-samples=\"";
    for (std::size_t i = from; i < to; ++i) {
        out << (i == from ? "" : " ") << exact(wave.samples[i]);
    }
    out << "\" points=\"";
    // The separator changes only once a point has been written, since the first sample may be one
    // that is skipped. The line then joins the finite neighbours on either side of a skipped
    // sample.
    const char* separator = "";
    for (std::size_t i = from; i < to; ++i) {
        if (std::isfinite(wave.samples[i])) {
            out << separator << number(box.x(wave.xOf(static_cast<double>(wave.first + i)), xs))
                << "," << number(box.y(wave.samples[i], ys), "%.4f");
            separator = " ";
        }
    }
    out << "\"/>\n";
}

// Each pixel column's lowest and highest sample, over the x scale's pixels that the samples
// span.
std::vector<std::pair<double, double>> columnBounds(const std::vector<double>& samples,
                                                    std::size_t columns) {
    // Columns split the samples by whole-number division, so each sample falls into exactly one
    // column even when the counts do not divide: 10 samples in 4 columns split at 0, 2, 5, 7 and
    // 10. columns must not be 0.
    const std::size_t count = samples.size();
    std::vector<std::pair<double, double>> bounds;
    for (std::size_t column = 0; column < columns; ++column) {
        double low = INFINITY;
        double high = -INFINITY;
        for (std::size_t i = count * column / columns; i < count * (column + 1) / columns; ++i) {
            if (std::isfinite(samples[i])) {
                low = std::min(low, samples[i]);
                high = std::max(high, samples[i]);
            }
        }
        // A column of nothing finite is drawn as none tall, where the one before it ends.
        if (!(low <= high)) {
            low = high = bounds.empty() ? 0.0 : bounds.back().second;
        }
        bounds.emplace_back(low, high);
    }
    return bounds;
}

// The pixel columns that the samples span over the x scale, at least one.
std::size_t columnsOf(const Box& box, const Waveform& wave, const PlotScale& xs) {
    // The right end is one past the last sample, as in positionScale(). The scale may reach beyond
    // the samples, so the result can be less than the box's width.
    const double left = box.x(wave.xOf(static_cast<double>(wave.first)), xs);
    const double right = box.x(wave.xOf(static_cast<double>(wave.first + wave.samples.size())), xs);
    // The lower bound of 1 keeps columnBounds() and envelope() from dividing by zero when the
    // samples span less than a pixel.
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(right - left)));
}

// Whether the band of the columns is so tall that it hides the wave's shape: the median column
// spans more than a tenth of the scale.
bool hidesTheShape(const std::vector<std::pair<double, double>>& bounds, const PlotScale& ys) {
    // bounds must hold at least one column. The median is used so that a few tall columns, such as
    // a click in a quiet recording, do not decide. On a scale of -1 to 1 the limit is 0.2.
    std::vector<double> spans;
    for (const auto& bound : bounds) {
        spans.push_back(bound.second - bound.first);
    }
    // nth_element only puts the middle element in its place, which is cheaper than a full sort. Of
    // an even number it gives the upper middle: the third smallest of 4.
    std::nth_element(spans.begin(), spans.begin() + static_cast<long>(spans.size() / 2),
                     spans.end());
    return spans[spans.size() / 2] > (ys.high() - ys.low()) / 10.0;
}

// A dot on each of the samples from..to, so that each sample of a dense wave can be told.
void dots(std::ostream& out, const Box& box, const Waveform& wave, std::size_t from, std::size_t to,
          const PlotScale& xs, const PlotScale& ys) {
    out << "<g class=\"dots\" fill=\"" << wave.colour << "\">\n";
    // Samples that are not finite get no dot, just as sampleLine() gives them no point.
    for (std::size_t i = from; i < to; ++i) {
        if (std::isfinite(wave.samples[i])) {
            out << "<circle cx=\""
                << number(box.x(wave.xOf(static_cast<double>(wave.first + i)), xs)) << "\" cy=\""
                << number(box.y(wave.samples[i], ys)) << "\" r=\"1.6\"/>\n";
        }
    }
    out << "</g>\n";
}

// The band from each pixel column's lowest sample to its highest.
void envelope(std::ostream& out, const Box& box, const Waveform& wave, const PlotScale& xs,
              const PlotScale& ys, const std::vector<std::pair<double, double>>& bounds) {
    // The outline runs along the highest samples from left to right and back along the lowest from
    // right to left. Both passes must use the same x for a column, or the band would be skewed.
    const std::size_t count = wave.samples.size();
    const std::size_t columns = bounds.size();
    const double left = box.x(wave.xOf(static_cast<double>(wave.first)), xs);
    out << "<polygon class=\"envelope\" fill=\"" << wave.colour
        << "\" fill-opacity=\"0.35\" stroke=\"" << wave.colour
        << "\" stroke-width=\"0.6\" stroke-linejoin=\"round\"";
    dataAttributes(out, box, wave.first, ys);
    out << " data-count=\"" << count << "\" data-columns=\"" << columns << "\" points=\"";
    // The column count was rounded down to whole pixels, so a column is usually slightly wider
    // than one: a span of 733.4 pixels has 733 columns of about 1.0005. Without this the band
    // would end short of its samples.
    const double columnWidth =
        (box.x(wave.xOf(static_cast<double>(wave.first + count)), xs) - left) /
        static_cast<double>(columns);
    for (std::size_t column = 0; column < columns; ++column) {
        out << (column == 0 ? "" : " ")
            << number(left + (static_cast<double>(column) + 0.5) * columnWidth) << ","
            << number(box.y(bounds[column].second, ys), "%.4f");
    }
    // Tests before it decrements, so the unsigned counter handles column 0 and then stops instead
    // of wrapping round.
    for (std::size_t column = columns; column-- > 0;) {
        out << " " << number(left + (static_cast<double>(column) + 0.5) * columnWidth) << ","
            << number(box.y(bounds[column].first, ys), "%.4f");
    }
    out << "\"/>\n";
}

// The scale of the finite samples: a NaN or an infinity has no place on it, and is not drawn.
PlotScale valueScale(const std::vector<double>& samples) {
    // Starting from the two infinities, low stays above high if no sample is finite. The scale
    // then falls back to -1 to 1, so that an empty panel still has axes.
    double low = INFINITY;
    double high = -INFINITY;
    for (const double sample : samples) {
        if (std::isfinite(sample)) {
            low = std::min(low, sample);
            high = std::max(high, sample);
        }
    }
    return low <= high ? PlotScale::around(low, high, Y_TICKS)
                       : PlotScale::around(-1.0, 1.0, Y_TICKS);
}

// Covers samples from up to but not including to. The last argument is true when the axis counts
// samples instead of seconds.
PlotScale positionScale(const Waveform& wave, std::size_t from, std::size_t to, int ticks) {
    // The last sample's place is one past the ones drawn, so a second of samples spans a second.
    return PlotScale::fitted(wave.xOf(static_cast<double>(wave.first + from)),
                             wave.xOf(static_cast<double>(wave.first + to)), ticks,
                             wave.rate <= 0.0);
}

// Chooses one of three drawings: words where there are no samples, a line where there are at most
// two a pixel, and otherwise a band of lowest to highest, with a detail beside it if the band
// would hide the wave. They all use the one value scale made here.
void waveformPanel(std::ostream& out, double top, const Waveform& wave) {
    const std::size_t count = wave.samples.size();
    const PlotScale ys = valueScale(wave.samples);
    // xOf() starts at 0, so xOf(count) is the length of the samples shown: 24000 samples of one
    // channel at 48000 Hz give 0.5 s.
    text(out, MARGIN_LEFT, top + 20,
         std::string(wave.name) + ": the last " + NumberText::counted(count, "sample") +
             (wave.rate > 0.0 ? " (" + NumberText::plain(wave.xOf(count), 3) + " s)" : ""),
         15);
    Box main{MARGIN_LEFT, top + PANEL_TITLE, PLOT_WIDTH, BOX_HEIGHT};
    PlotScale xs = positionScale(wave, 0, count, X_TICKS);
    // An empty waveform would also pass the test for a line below and leave a bare box, so it is
    // handled first and says why there is nothing in it.
    if (count == 0) {
        axes(out, main, xs, ys, wave.xTitle());
        text(out, main.left + main.width / 2, main.top + main.height / 2, "no samples", 13,
             QUIET_COLOUR, "middle");
        return;
    }
    // Up to two samples a pixel still read as a line.
    if (count <= 2 * columnsOf(main, wave, xs)) {
        axes(out, main, xs, ys, wave.xTitle());
        sampleLine(out, "waveform", main, wave, 0, count, xs, ys);
        // A line through one point draws nothing: few samples (one alone, or one between
        // NaNs) are dots as well.
        if (count <= DETAIL_SAMPLES) {
            dots(out, main, wave, 0, count, xs, ys);
        }
        legend(out, WIDTH - MARGIN_RIGHT, top + 20, {{wave.colour, false, "samples"}});
        return;
    }
    // Whether a detail is needed is judged on the band at full width. The choice stands even
    // though the band is then measured again for the narrower box.
    std::vector<std::pair<double, double>> bounds =
        columnBounds(wave.samples, columnsOf(main, wave, xs));
    const bool detailed = hidesTheShape(bounds, ys);
    if (detailed) {
        // The band beside a detail of the last samples, one a pixel, which shows the shape.
        main.width = MAIN_WIDTH;
        // The order matters: the columns depend on both the box and the scale, so the width and xs
        // must be replaced before the bounds are taken again. The narrower box asks for 12 * 2 / 3
        // = 8 ticks.
        xs = positionScale(wave, 0, count, X_TICKS * 2 / 3);
        bounds = columnBounds(wave.samples, columnsOf(main, wave, xs));
    }
    axes(out, main, xs, ys, wave.xTitle());
    envelope(out, main, wave, xs, ys, bounds);
    if (!detailed) {
        legend(out, WIDTH - MARGIN_RIGHT, top + 20,
               {{wave.colour, true, "lowest to highest sample of each pixel"}});
        return;
    }
    // Keeps count - shown from falling below zero, which would wrap round in an unsigned number.
    const std::size_t shown = std::min(count, DETAIL_SAMPLES);
    // Starts at 84 + 586 + 44 = 714 and ends at 964, the same right edge as a box of full width.
    const Box detail{MARGIN_LEFT + MAIN_WIDTH + DETAIL_GAP, main.top, DETAIL_WIDTH, BOX_HEIGHT};
    const PlotScale detailXs = positionScale(wave, count - shown, count, 3);
    // Uses the band's value scale, so heights compare directly across the two boxes and the y
    // labels need not be repeated.
    axes(out, detail, detailXs, ys, wave.rate > 0.0 ? "time, s" : "sample number", false);
    sampleLine(out, "detail", detail, wave, count - shown, count, detailXs, ys);
    dots(out, detail, wave, count - shown, count, detailXs, ys);
    legend(out, WIDTH - MARGIN_RIGHT, top + 20,
           {{wave.colour, true, "lowest to highest sample of each pixel"},
            {wave.colour, false, "the last " + std::to_string(shown) + " samples"}});
}

using Line = std::vector<std::pair<double, double>>;

// One line over the run's time.
void series(std::ostream& out, const Box& box, const Line& line, const PlotScale& time,
            const PlotScale& ys, const char* colour, const char* name) {
    // Without points there is no element at all, which matches timePanel() leaving the line's name
    // out of the legend.
    if (line.empty()) {
        return;
    }
    out << "<polyline class=\"series\" data-name=\"" << name << "\" fill=\"none\" stroke=\""
        << colour << "\" stroke-width=\"1.8\" stroke-linejoin=\"round\" points=\"";
    const char* separator = "";
    for (const auto& point : line) {
        out << separator << number(box.x(point.first, time)) << ","
            << number(box.y(point.second, ys));
        separator = " ";
    }
    out << "\"/>\n";
}

// Samples per second between each look and the one before.
Line throughput(const std::vector<RunTimeline::Point>& points, bool input) {
    Line line;
    // Starts at the second look because each rate needs the one before: 24000 samples in 0.5 s
    // give 48000 at the time of the later look. Fewer than two looks give an empty line.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double seconds = points[i].seconds - points[i - 1].seconds;
        const double moved =
            input ? static_cast<double>(points[i].samplesRead - points[i - 1].samplesRead)
                  : static_cast<double>(points[i].samplesWritten - points[i - 1].samplesWritten);
        // Two looks at the same instant have no rate and would divide by zero, so the pair adds no
        // point.
        if (seconds > 0.0) {
            line.emplace_back(points[i].seconds, moved / seconds);
        }
    }
    return line;
}

Line fill(const std::vector<RunTimeline::Point>& points, bool input) {
    Line line;
    for (const RunTimeline::Point& point : points) {
        const double share = input ? point.inputFill : point.outputFill;
        // A negative share marks a look without a queue fill and is skipped, so a direction with
        // no fill at all yields an empty line. A share of 0.25 is drawn as 25 %.
        if (share >= 0.0) {
            line.emplace_back(point.seconds, share * 100.0);
        }
    }
    return line;
}

// Both lines share one scale, so the higher of the two sets it. If nothing moved the answer is 1,
// since a scale from 0 to 0 would have no height.
double highest(const Line& first, const Line& second) {
    double high = 0.0;
    for (const Line* line : {&first, &second}) {
        for (const auto& point : *line) {
            high = std::max(high, point.second);
        }
    }
    return high > 0.0 ? high : 1.0;
}

// A panel of one line a direction over the run's time; directions without a line are left
// out of it and of its legend.
void timePanel(std::ostream& out, double top, const std::string& title, const PlotScale& time,
               const PlotScale& ys, const Line& inputLine, const Line& outputLine) {
    text(out, MARGIN_LEFT, top + 20, title, 15);
    const Box box{MARGIN_LEFT, top + PANEL_TITLE, PLOT_WIDTH, BOX_HEIGHT};
    axes(out, box, time, ys, "time of the run, s");
    std::vector<LegendEntry> entries;
    if (!inputLine.empty()) {
        entries.push_back({INPUT_COLOUR, false, "input"});
    }
    if (!outputLine.empty()) {
        entries.push_back({OUTPUT_COLOUR, false, "output"});
    }
    // The entries were gathered by the same tests that series() makes, so the legend names exactly
    // the lines drawn.
    legend(out, WIDTH - MARGIN_RIGHT, top + 20, entries);
    series(out, box, inputLine, time, ys, INPUT_COLOUR, "input");
    series(out, box, outputLine, time, ys, OUTPUT_COLOUR, "output");
}

// A positive number that the device reported as a property, else 0.
double reportedRate(const std::map<std::string, std::string>& properties) {
    const auto found = properties.find("SampleRate");
    if (found == properties.end()) {
        return 0.0;
    }
    char* end = nullptr;
    // The text must be a number to its very end: "48000" is taken, while "48000 Hz" gives 0 and
    // the position axis then counts samples.
    const double rate = std::strtod(found->second.c_str(), &end);
    return *end == '\0' && std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
}

// Words joined into lines of at most width characters.
std::vector<std::string> wrapped(const std::vector<std::string>& words, std::size_t width) {
    // There is one line from the start, so front() is valid on the result even without words. With
    // a width of 10, "a=1", "b=2" and "c=3" give "a=1, b=2," and "c=3". A word longer than the
    // width is not split but gets a line of its own.
    std::vector<std::string> lines(1);
    for (const std::string& word : words) {
        if (!lines.back().empty() && lines.back().size() + 2 + word.size() > width) {
            lines.back() += ",";
            lines.emplace_back();
        }
        lines.back() += (lines.back().empty() ? "" : ", ") + word;
    }
    return lines;
}

} // namespace

// Within the brackets of each initialiser the name means the parameter, not the member. options
// comes by value and is moved from, so the body must not use the parameter afterwards.
SvgPlot::SvgPlot(const RunFigures& figures, const SampleTail& input, const SampleTail& output,
                 const RunTimeline& timeline, Options options)
    : figures(figures), input(input), output(output), timeline(timeline),
      options(std::move(options)) {}

void SvgPlot::render(std::ostream& out) const {
    // The device's rate is the fallback for the input and the only rate known for the output.
    const double deviceRate = reportedRate(figures.deviceProperties);
    std::vector<Waveform> waves;
    if (figures.input.streamed) {
        const double described = figures.inputDescription.sampleRate;
        // What the buffers said about the rate takes precedence over the device's property. The
        // channel count is raised to at least 1 because 0, for an input without a description,
        // would make xOf() divide by zero.
        waves.push_back({"input", INPUT_COLOUR, input.samples(), input.firstPosition(),
                         described > 0.0 ? described : deviceRate,
                         std::max(figures.inputDescription.channels, 1u)});
    }
    if (figures.output.streamed) {
        // Leaves channels at its default of 1, so the output's positions are divided by the
        // device's rate alone.
        waves.push_back(
            {"output", OUTPUT_COLOUR, output.samples(), output.firstPosition(), deviceRate});
    }
    const std::vector<RunTimeline::Point>& points = timeline.points();
    const Line inputRate = figures.input.streamed ? throughput(points, true) : Line();
    const Line outputRate = figures.output.streamed ? throughput(points, false) : Line();
    // Needs no test for streamed, because looks without a fill carry a negative share and drop out
    // by themselves.
    const Line inputFill = fill(points, true);
    const Line outputFill = fill(points, false);
    const bool queued = !inputFill.empty() || !outputFill.empty();
    // Must agree with the panels drawn at the end: the waveforms, the throughput, and the queue
    // fill if there is any. Otherwise the picture is cut off or ends in blank space.
    const std::size_t panels = waves.size() + 1 + (queued ? 1 : 0);

    // Two waveforms, throughput and queue fill make 4 panels: 104 + 4 * (246 + 12) + 8 = 1144.
    const double height =
        HEADING_HEIGHT + static_cast<double>(panels) * (PANEL_HEIGHT + PANEL_GAP) + 8;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(WIDTH, "%.0f")
        << "\" height=\"" << number(height, "%.0f") << "\" viewBox=\"0 0 " << number(WIDTH, "%.0f")
        << " " << number(height, "%.0f") << "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";

    // The heading: the device, the options given, and what moved.
    const auto name = figures.deviceProperties.find("DeviceName");
    // The name that the device reports comes first; the short name of its plug-in's path serves
    // where it reports none.
    const std::string device =
        name != figures.deviceProperties.end()
            ? name->second
            : PluginSearchPath::shortName(figures.devicePath, PluginKind::DEVICE);
    text(out, MARGIN_LEFT, 30, "tovan-stream: " + device, 20, TEXT_COLOUR, "start", "title");
    std::vector<std::string> given;
    for (const auto& option : options) {
        given.push_back(option.first + "=" + option.second);
    }
    std::string facts = number(figures.elapsedSeconds, "%.3f") + " s streamed";
    if (!figures.interruptedBy.empty()) {
        facts += " (stopped by " + figures.interruptedBy + ")";
    }
    if (figures.input.streamed) {
        facts += "; input " + NumberText::counted(figures.input.samples, "sample") + " read";
    }
    if (figures.output.streamed) {
        facts += "; output " + NumberText::counted(figures.output.samples, "sample") + " written";
    }
    facts +=
        "; converter " + PluginSearchPath::shortName(figures.converterPath, PluginKind::CONVERTER);
    std::vector<std::string> settings;
    for (const auto& property : figures.deviceProperties) {
        // The device's name is already in the title, or would have been found for it, so it is not
        // repeated among the settings.
        if (property.first != "DeviceName") {
            settings.push_back(property.first + "=" + property.second);
        }
    }
    // The heading has room for one line, so only the first is used and " ..." tells that more
    // follow. front() refers into a temporary list, and givenText keeps a copy that outlives it.
    const std::string givenText =
        given.empty() ? "none, the device's defaults" : wrapped(given, 120).front();
    text(out, MARGIN_LEFT, 52,
         "options given: " + givenText + (wrapped(given, 120).size() > 1 ? " ..." : ""), 13,
         TEXT_COLOUR, "start", "options");
    if (!settings.empty()) {
        // Allows 130 characters instead of the 120 above, as this line is set in smaller text.
        const std::vector<std::string> lines = wrapped(settings, 130);
        text(out, MARGIN_LEFT, 70,
             "device reports: " + lines.front() + (lines.size() > 1 ? " ..." : ""), 12,
             QUIET_COLOUR, "start", "settings");
    }
    text(out, MARGIN_LEFT, 88, facts, 12, QUIET_COLOUR, "start", "facts");

    double top = HEADING_HEIGHT;
    for (const Waveform& wave : waves) {
        waveformPanel(out, top, wave);
        top += PANEL_HEIGHT + PANEL_GAP;
    }
    // One time scale serves both panels below, so a moment stands at the same x in each. The run's
    // end is taken as at least a millisecond, which keeps the scale from having no width.
    const PlotScale time = PlotScale::around(
        0.0, points.empty() ? 1.0 : std::max(points.back().seconds, 1e-3), X_TICKS);
    timePanel(out, top, "throughput, samples/s", time,
              PlotScale::around(0.0, highest(inputRate, outputRate), Y_TICKS), inputRate,
              outputRate);
    top += PANEL_HEIGHT + PANEL_GAP;
    if (queued) {
        // The scale is fixed at 0 to 100 rather than fitted, so that a queue that stays nearly
        // empty also looks that way.
        timePanel(out, top, "queue fill, % of the limit", time, PlotScale::around(0.0, 100.0, 5),
                  inputFill, outputFill);
    }
    out << "</svg>\n";
}

void SvgPlot::write(const std::string& path) const {
    // The document is complete in memory before the file is opened, so an exception from render()
    // leaves a file already at that path as it was.
    std::ostringstream document;
    render(document);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << document.str();
    // Closing writes out what is still buffered, so the test must come after it. The stream keeps
    // an earlier failure, which lets one test cover opening, writing and closing.
    file.close();
    if (!file) {
        const std::string message = "The picture could not be written to '" + path + "'.";
        throw bravok::BkException("tovan:stream:couldNotWritePlot", message.c_str());
    }
}

} // namespace tovanstream
