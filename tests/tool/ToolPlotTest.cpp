// tovan-stream's pictures: the SVG of --plot against the samples that were moved, and the
// progress line's width.
#include "ProgressLine.hpp"
#include "RecordingTestSupport.hpp"
#include "ToolProcess.hpp"

#include <tovanrecording/Recordings.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tooltest::ToolProcess;
using tooltest::ToolResult;

// A file that cannot be opened gives an empty string, which the caller has to check for.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The attributes of the elements of one tag and class, in document order.
std::vector<std::map<std::string, std::string>>
elements(const std::string& svg, const std::string& tag, const std::string& className) {
    std::vector<std::map<std::string, std::string>> found;
    const std::string marker = "<" + tag + " class=\"" + className + "\"";
    for (std::size_t at = svg.find(marker); at != std::string::npos;
         at = svg.find(marker, at + 1)) {
        const std::string element = svg.substr(at, svg.find("/>", at) - at);
        std::map<std::string, std::string> attributes;
        for (std::size_t equals = element.find("=\""); equals != std::string::npos;
             equals = element.find("=\"", equals + 1)) {
            const std::size_t nameStart = element.rfind(' ', equals) + 1;
            const std::size_t valueEnd = element.find('"', equals + 2);
            attributes[element.substr(nameStart, equals - nameStart)] =
                element.substr(equals + 2, valueEnd - equals - 2);
            equals = valueEnd;
        }
        found.push_back(attributes);
    }
    return found;
}

std::vector<std::map<std::string, std::string>> polylines(const std::string& svg,
                                                          const std::string& className) {
    return elements(svg, "polyline", className);
}

// The words of the text elements of one class, in document order.
std::vector<std::string> texts(const std::string& svg, const std::string& className) {
    std::vector<std::string> found;
    const std::string marker = "<text class=\"" + className + "\"";
    for (std::size_t at = svg.find(marker); at != std::string::npos;
         at = svg.find(marker, at + 1)) {
        const std::size_t start = svg.find('>', at) + 1;
        found.push_back(svg.substr(start, svg.find("</text>", start) - start));
    }
    return found;
}

// Turns the separator into a space and reads until something is not a number: with ',' the text
// "0,10 5,20" gives 0, 10, 5, 20.
std::vector<double> numbers(const std::string& text, char separator = ' ') {
    std::vector<double> values;
    std::string spaced = text;
    for (char& c : spaced) {
        c = c == separator ? ' ' : c;
    }
    std::istringstream stream(spaced);
    for (double value = 0; stream >> value;) {
        values.push_back(value);
    }
    return values;
}

// The y of each point, read back as the value it stands for through the box that the element
// names: data-y-min is drawn at data-bottom, data-y-max at data-top.
std::vector<double> valuesOf(const std::vector<double>& ys,
                             const std::map<std::string, std::string>& element) {
    const double low = std::stod(element.at("data-y-min"));
    const double high = std::stod(element.at("data-y-max"));
    const double bottom = std::stod(element.at("data-bottom"));
    const double top = std::stod(element.at("data-top"));
    std::vector<double> values;
    for (const double y : ys) {
        values.push_back(low + (bottom - y) / (bottom - top) * (high - low));
    }
    return values;
}

// The waveform's points read back as sample values.
std::vector<double> plottedValues(const std::map<std::string, std::string>& line,
                                  const std::string& svg) {
    (void)svg;
    const std::vector<double> points = numbers(line.at("points"), ',');
    std::vector<double> ys;
    for (std::size_t i = 1; i < points.size(); i += 2) {
        ys.push_back(points[i]);
    }
    return valuesOf(ys, line);
}

// A short run: the input waveform holds every sample that was read (the signal's counter), the
// output waveform every sample of the tone that was written, and the document is XML that
// renders.
TEST(ToolPlot, DrawsTheSamplesThatWereMoved) {
    const std::string path = ::testing::TempDir() + "tovan-stream-plot.svg";
    // A picture left by an earlier run must not pass for the one drawn now.
    std::remove(path.c_str());
    const ToolResult result = ToolProcess::run(
        {"--json", "--plot", path, "--duration", "0", "--option", "Waveform=counter", "--option",
         "TotalSamples=300", "--option", "SampleRate=100000", "--option", "BufferSize=50",
         "--output-limit", "256", "--tone-frequency", "1000", "--tone-amplitude", "0.25"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json summary = nlohmann::json::parse(result.out);
    const std::string svg = readFile(path);
    ASSERT_FALSE(svg.empty());

    const auto waves = polylines(svg, "waveform");
    ASSERT_EQ(waves.size(), 2u);
    const std::vector<double> input = numbers(waves[0].at("data-samples"));
    // The picture and the JSON summary must agree on the count. Stopping here also keeps the loops
    // below within matching sizes.
    ASSERT_EQ(input.size(), summary.at("input").at("samples").get<std::size_t>());
    ASSERT_EQ(input.size(), 300u);
    EXPECT_EQ(waves[0].at("data-first"), "0");
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Exact comparison works because a double holds these small whole numbers exactly.
        ASSERT_EQ(input[i], static_cast<double>(i));
    }
    const std::vector<double> drawnInput = plottedValues(waves[0], svg);
    ASSERT_EQ(drawnInput.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // 299 steps over a height of 170 make one unit of y worth about 1.76, so the tolerance
        // lets a coordinate be off by less than 0.006.
        ASSERT_NEAR(drawnInput[i], input[i], 0.01) << i;
    }

    const std::vector<double> output = numbers(waves[1].at("data-samples"));
    // The index of the first sample that the picture holds. If it were 100 with 156 samples held,
    // the summary would have to say 256 written.
    const unsigned long long first = std::stoull(waves[1].at("data-first"));
    EXPECT_EQ(first + output.size(), summary.at("output").at("samples").get<std::size_t>());
    ASSERT_FALSE(output.empty());
    for (std::size_t i = 0; i < output.size(); ++i) {
        // 1000 Hz at 100000 samples per second is 0.01 of a turn per sample; fmod keeps the
        // fraction of a turn. Sample 25 is a quarter turn, where the tone reaches its amplitude of
        // 0.25.
        const double expected =
            0.25 * std::sin(6.283185307179586 * std::fmod((first + i) * 0.01, 1.0));
        ASSERT_NEAR(output[i], expected, 1e-12) << i;
    }
    EXPECT_EQ(polylines(svg, "series").size(), 4u);

    // The checks above have already run at this point; the skip leaves out just those that need
    // the outside programs.
    if (std::string(XMLLINT_PATH).empty() || std::string(RSVG_CONVERT_PATH).empty()) {
        GTEST_SKIP() << "xmllint or rsvg-convert is not at hand";
    }
    const std::string png = path + ".png";
    // xmllint returns nonzero for a document that is not well-formed. The single quotes keep a
    // path with spaces in one piece.
    EXPECT_EQ(std::system((std::string(XMLLINT_PATH) + " --noout '" + path + "'").c_str()), 0);
    EXPECT_EQ(
        std::system((std::string(RSVG_CONVERT_PATH) + " -o '" + png + "' '" + path + "'").c_str()),
        0);
    // file_size throws when no picture was made, which fails the test as well.
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    std::remove(png.c_str());
    std::remove(path.c_str());
}

// Whether step is 1, 2 or 5 times a power of ten.
bool isRoundStep(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double factor = step / power;
    return std::fabs(factor - 1.0) < 1e-6 || std::fabs(factor - 2.0) < 1e-6 ||
           std::fabs(factor - 5.0) < 1e-6;
}

// Tick labels read as numbers ("48k" as 48000), which must be evenly spaced at a round step.
std::vector<double> tickValues(const std::vector<std::string>& labels) {
    std::vector<double> values;
    for (const std::string& label : labels) {
        double value = std::stod(label);
        if (label.back() == 'k') {
            value *= 1000.0;
        } else if (label.back() == 'M') {
            value *= 1.0e6;
        }
        values.push_back(value);
    }
    return values;
}

// The ticks of the first panel: those up to the first that does not rise.
std::vector<double> firstPanels(const std::vector<double>& ticks) {
    std::vector<double> first;
    for (const double tick : ticks) {
        if (!first.empty() && tick <= first.back()) {
            break;
        }
        first.push_back(tick);
    }
    return first;
}

void expectRoundTicks(const std::vector<double>& ticks) {
    ASSERT_GE(ticks.size(), 3u);
    const double step = ticks[1] - ticks[0];
    EXPECT_TRUE(isRoundStep(step)) << step;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_NEAR(ticks[i] - ticks[i - 1], step, step * 1e-6) << i;
        EXPECT_NEAR(std::round(ticks[i] / step) * step, ticks[i], step * 1e-6) << ticks[i];
    }
}

// The tone that the tool writes at a rate: sample position of amplitude at frequency.
double tone(unsigned long long position, double frequency, double rate, double amplitude) {
    return amplitude * std::sin(6.283185307179586 *
                                std::fmod(static_cast<double>(position) * frequency / rate, 1.0));
}

// More samples than pixels: a 750 Hz tone written for a second at 48000 samples/s is drawn as
// the band from each pixel column's lowest sample to its highest, beside a detail of its last
// samples one a point; the axes are the time in seconds at round steps, with rounded limits; the
// heading names the device by its short name and the options; the input, which was not
// streamed, has no panel and no line.
TEST(ToolPlot, DrawsTheBandOfEachPixelAndADetailOfALongWaveform) {
    const recordingtest::TempFolder folder;
    const std::string path = folder.path("band.svg");
    const ToolResult result =
        ToolProcess::run({"--json", "-q", "--plot", path, "--direction", "out", "--option",
                          "SampleRate=48000", "--samples", "48000", "--duration", "60"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json summary = nlohmann::json::parse(result.out);
    const std::string svg = readFile(path);

    EXPECT_TRUE(polylines(svg, "waveform").empty());
    const auto bands = elements(svg, "polygon", "envelope");
    ASSERT_EQ(bands.size(), 1u) << svg.substr(0, 2000);
    const auto& band = bands[0];
    const unsigned long long first = std::stoull(band.at("data-first"));
    const std::size_t count = std::stoul(band.at("data-count"));
    const std::size_t columns = std::stoul(band.at("data-columns"));
    EXPECT_EQ(first + count, summary.at("output").at("samples").get<unsigned long long>());
    ASSERT_GT(count, columns);
    EXPECT_EQ(band.at("data-y-min"), "-0.5");
    EXPECT_EQ(band.at("data-y-max"), "0.5");
    const std::vector<double> points = numbers(band.at("points"), ',');
    ASSERT_EQ(points.size(), 4 * columns);
    std::vector<double> ys;
    for (std::size_t i = 1; i < points.size(); i += 2) {
        ys.push_back(points[i]);
    }
    const std::vector<double> values = valuesOf(ys, band);
    for (std::size_t column = 0; column < columns; ++column) {
        double low = 1e300;
        double high = -1e300;
        for (std::size_t i = count * column / columns; i < count * (column + 1) / columns; ++i) {
            low = std::min(low, tone(first + i, 750.0, 48000.0, 0.5));
            high = std::max(high, tone(first + i, 750.0, 48000.0, 0.5));
        }
        ASSERT_NEAR(values[column], high, 1e-3) << column;
        ASSERT_NEAR(values[2 * columns - 1 - column], low, 1e-3) << column;
        // Left to right, then back.
        ASSERT_LT(points[2 * column], points[2 * (2 * columns - 1 - column)] + 1e-6);
    }

    const auto details = polylines(svg, "detail");
    ASSERT_EQ(details.size(), 1u);
    const std::vector<double> detail = numbers(details[0].at("data-samples"));
    const unsigned long long detailFirst = std::stoull(details[0].at("data-first"));
    ASSERT_FALSE(detail.empty());
    EXPECT_EQ(detailFirst + detail.size(), first + count);
    for (std::size_t i = 0; i < detail.size(); ++i) {
        ASSERT_NEAR(detail[i], tone(detailFirst + i, 750.0, 48000.0, 0.5), 1e-12) << i;
    }
    const std::vector<double> drawn = plottedValues(details[0], svg);
    for (std::size_t i = 0; i < detail.size(); ++i) {
        ASSERT_NEAR(drawn[i], detail[i], 1e-3) << i;
    }

    const std::vector<std::string> titles = texts(svg, "title");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "tovan-stream: signal");
    const std::vector<std::string> options = texts(svg, "options");
    ASSERT_EQ(options.size(), 1u);
    EXPECT_NE(options[0].find("SampleRate=48000"), std::string::npos) << options[0];
    const std::vector<std::string> xTitles = texts(svg, "x-title");
    ASSERT_FALSE(xTitles.empty());
    EXPECT_EQ(xTitles[0].rfind("time in the stream, s", 0), 0u) << xTitles[0];

    // The first x ticks are the band's: seconds of the stream, round, about the samples.
    const std::vector<double> bandTicks = firstPanels(tickValues(texts(svg, "x-tick")));
    expectRoundTicks(bandTicks);
    // The limits are the ticks about the samples, or where that would leave a tenth of the
    // axis empty, the samples' own, with the ticks between them.
    const double start = static_cast<double>(first) / 48000.0;
    const double end = static_cast<double>(first + count) / 48000.0;
    const double step = bandTicks[1] - bandTicks[0];
    EXPECT_GT(bandTicks.front(), start - step);
    EXPECT_LT(bandTicks.back(), end + step);
    const double low = std::min(bandTicks.front(), start);
    const double high = std::max(bandTicks.back(), end);
    EXPECT_GE((end - start) / (high - low), 0.9 - 1e-9) << low << " to " << high;

    for (const auto& line : polylines(svg, "series")) {
        EXPECT_EQ(line.at("data-name"), "output");
    }
    for (const std::string& name : texts(svg, "legend-name")) {
        EXPECT_EQ(name.find("input"), std::string::npos) << name;
    }
    EXPECT_EQ(svg.find(">input"), std::string::npos);

    if (!std::string(RSVG_CONVERT_PATH).empty()) {
        const std::string png = path + ".png";
        EXPECT_EQ(
            std::system(
                (std::string(RSVG_CONVERT_PATH) + " -o '" + png + "' '" + path + "'").c_str()),
            0);
        std::remove(png.c_str());
    }
    std::remove(path.c_str());
}

// A direction that was not streamed has no panel: with input only, one waveform, and the lines
// over the run's time and their legend are the input's alone.
TEST(ToolPlot, LeavesOutADirectionThatWasNotStreamed) {
    const recordingtest::TempFolder folder;
    const std::string path = folder.path("input-only.svg");
    const ToolResult result =
        ToolProcess::run({"-q", "--plot", path, "--direction", "in", "--option", "Waveform=counter",
                          "--option", "TotalSamples=500", "--duration", "60"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string svg = readFile(path);
    const auto waves = polylines(svg, "waveform");
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_TRUE(elements(svg, "polygon", "envelope").empty());
    EXPECT_EQ(numbers(waves[0].at("data-samples")).size(), 500u);
    // The counter from 0 to 499 on a scale rounded out to 0 and 500.
    EXPECT_EQ(waves[0].at("data-y-min"), "0");
    EXPECT_EQ(waves[0].at("data-y-max"), "500");
    expectRoundTicks(firstPanels(tickValues(texts(svg, "y-tick"))));
    const auto lines = polylines(svg, "series");
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.at("data-name"), "input");
    }
    for (const std::string& name : texts(svg, "legend-name")) {
        EXPECT_EQ(name.find("output"), std::string::npos) << name;
    }
    std::remove(path.c_str());
}

// Samples that are not finite (a replayed file may hold NaN and infinities) are not drawn: the
// scale is that of the finite samples, and every point is a number that a renderer reads.
TEST(ToolPlot, LeavesOutSamplesThatAreNotFinite) {
    const recordingtest::TempFolder folder;
    const std::string raw = folder.path("not-finite.raw");
    const std::string path = folder.path("not-finite.svg");
    {
        tovanrecording::RecordingFormat format;
        format.sampleRate = 1000.0;
        const std::unique_ptr<tovanrecording::RecordingWriter> writer =
            tovanrecording::createRecording(raw, format);
        const double infinity = std::numeric_limits<double>::infinity();
        const std::vector<double> samples{1.0, std::nan(""), infinity, -2.0, 0.5, -infinity};
        writer->write(samples.data(), samples.size(), tovanrecording::SampleFormat::FLOAT64);
        writer->finish();
    }
    const ToolResult result =
        ToolProcess::run({"-q", "--device", "file", "--option", "Path=" + raw, "--option",
                          "Pace=fast", "--duration", "0", "--plot", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string svg = readFile(path);
    const auto waves = polylines(svg, "waveform");
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(waves[0].at("data-samples"), "1 nan inf -2 0.5 -inf");
    EXPECT_EQ(waves[0].at("data-y-min"), "-2");
    EXPECT_EQ(waves[0].at("data-y-max"), "1");
    EXPECT_EQ(numbers(waves[0].at("points"), ',').size(), 6u) << waves[0].at("points");
    EXPECT_EQ(waves[0].at("points").find("nan"), std::string::npos);
    EXPECT_EQ(waves[0].at("points").find("inf"), std::string::npos);
}

// Samples far from 1 (1e-300, 1e300) still have ticks a reader can take values off: each label
// a different number, short enough to stay inside the picture, at the ticks' own values.
TEST(ToolPlot, LabelsTheTicksOfTinyAndHugeSamples) {
    for (const double amplitude : {1e-300, 1e-9, 1e12, 1e300}) {
        SCOPED_TRACE(amplitude);
        const recordingtest::TempFolder folder;
        const std::string raw = folder.path("far.raw");
        const std::string path = folder.path("far.svg");
        {
            tovanrecording::RecordingFormat format;
            format.sampleRate = 1000.0;
            const std::unique_ptr<tovanrecording::RecordingWriter> writer =
                tovanrecording::createRecording(raw, format);
            std::vector<double> samples;
            for (int i = 0; i < 200; ++i) {
                samples.push_back(amplitude * std::sin(i / 10.0));
            }
            writer->write(samples.data(), samples.size(), tovanrecording::SampleFormat::FLOAT64);
            writer->finish();
        }
        const ToolResult result =
            ToolProcess::run({"-q", "--device", "file", "--option", "Path=" + raw, "--option",
                              "Pace=fast", "--direction", "in", "--duration", "0", "--plot", path});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string svg = readFile(path);
        const std::vector<std::string> labels = texts(svg, "y-tick");
        const std::vector<double> ticks = firstPanels(tickValues(labels));
        expectRoundTicks(ticks);
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_LE(labels[i].size(), 10u) << labels[i];
            EXPECT_LE(std::fabs(ticks[i]), amplitude * 2.0) << labels[i];
        }
        EXPECT_GE(ticks.back(), amplitude * 0.99);
    }
}

// A device of several channels hands them interleaved: 300 frames of 2 channels at 1000 frames/s
// are 0.3 s of the stream, not the 0.6 s that 600 samples would be at 1000 samples/s.
TEST(ToolPlot, TimesTheFramesOfSeveralChannels) {
    const recordingtest::TempFolder folder;
    const std::string raw = folder.path("stereo.raw");
    const std::string path = folder.path("stereo.svg");
    {
        tovanrecording::RecordingFormat format;
        format.sampleRate = 1000.0;
        format.channels = 2;
        const std::unique_ptr<tovanrecording::RecordingWriter> writer =
            tovanrecording::createRecording(raw, format);
        std::vector<double> samples;
        for (int frame = 0; frame < 300; ++frame) {
            samples.push_back(std::sin(frame / 10.0));
            samples.push_back(-std::sin(frame / 10.0));
        }
        writer->write(samples.data(), samples.size(), tovanrecording::SampleFormat::FLOAT64);
        writer->finish();
    }
    const ToolResult result =
        ToolProcess::run({"-q", "--device", "file", "--option", "Path=" + raw, "--option",
                          "Pace=fast", "--direction", "in", "--duration", "0", "--plot", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string svg = readFile(path);
    EXPECT_NE(svg.find("input: the last 600 samples (0.3 s)"), std::string::npos) << svg;
    const std::vector<double> ticks = firstPanels(tickValues(texts(svg, "x-tick")));
    ASSERT_FALSE(ticks.empty());
    EXPECT_NEAR(ticks.back(), 0.3, 1e-9) << "the x axis ends where the 300 frames do";
}

// A run of one sample shows it: a line through a single point draws nothing, a dot does.
TEST(ToolPlot, ShowsASingleSample) {
    const recordingtest::TempFolder folder;
    const std::string path = folder.path("one.svg");
    const ToolResult result = ToolProcess::run(
        {"-q", "--plot", path, "--direction", "in", "--samples", "1", "--duration", "60"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string svg = readFile(path);
    const auto waves = polylines(svg, "waveform");
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(numbers(waves[0].at("data-samples")).size(), 1u);
    std::size_t circles = 0;
    for (std::size_t at = svg.find("<circle"); at != std::string::npos;
         at = svg.find("<circle", at + 1)) {
        ++circles;
    }
    EXPECT_EQ(circles, 1u) << "no dot for the single sample";
}

// Relies on there being no folder of this name where the test runs. The system's reason after the
// error's identifier is left open.
TEST(ToolPlot, APictureThatCannotBeWrittenIsAnError) {
    const ToolResult result = ToolProcess::run(
        {"--plot", "no-such-folder/plot.svg", "--option", "TotalSamples=100", "--duration", "0"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("tovan-stream: tovan:stream:couldNotWritePlot: "), std::string::npos)
        << result.err;
}

// Whatever the figures, the progress line fits a terminal of 80 columns.
TEST(ToolProgress, LineFitsEightyColumns) {
    tovanstream::ProgressLine::Direction largest;
    largest.streamed = true;
    largest.samplesPerSecond = 1.0e300;
    // All bits set, the largest value of unsigned long long.
    largest.total = ~0ull;
    largest.fill = 1.0;
    const std::string line = tovanstream::ProgressLine::format(1.0e9, largest, largest, 1.0);
    EXPECT_LE(line.size(), tovanstream::ProgressLine::WIDTH) << line;
    // Copied from largest, so streamed stays true and the figures set below replace the extreme
    // ones.
    tovanstream::ProgressLine::Direction small = largest;
    small.samplesPerSecond = 48000.0;
    small.total = 96000;
    small.fill = 0.5;
    // 96000 is shortened to "96.0k", the percentage is padded to three places, and one half fills
    // four of the bar's eight cells.
    EXPECT_EQ(tovanstream::ProgressLine::format(2.0, small, small, 0.5),
              "2.0 s  in 96.0k (48.0k/s) q  50% [####    ]  out 96.0k (48.0k/s) q  50%");
}

} // namespace
