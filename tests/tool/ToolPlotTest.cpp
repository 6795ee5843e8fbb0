// tovan-stream's pictures: the SVG of --plot against the samples that were moved, and the
// progress line's width.
#include "ProgressLine.hpp"
#include "ToolProcess.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The attributes of the polyline elements of one class, in document order.
std::vector<std::map<std::string, std::string>> polylines(const std::string& svg,
                                                          const std::string& className) {
    std::vector<std::map<std::string, std::string>> found;
    // The closing quote is part of the marker, so a class whose name merely begins with className
    // does not match.
    const std::string marker = "<polyline class=\"" + className + "\"";
    for (std::size_t at = svg.find(marker); at != std::string::npos;
         at = svg.find(marker, at + 1)) {
        const std::string element = svg.substr(at, svg.find("/>", at) - at);
        std::map<std::string, std::string> attributes;
        for (std::size_t equals = element.find("=\""); equals != std::string::npos;
             equals = element.find("=\"", equals + 1)) {
            // The name runs from the last space before =" up to the equals sign, the value up to
            // the next quote: data-first="0" gives "data-first" and "0". Attributes must therefore
            // be separated by a space.
            const std::size_t nameStart = element.rfind(' ', equals) + 1;
            const std::size_t valueEnd = element.find('"', equals + 2);
            attributes[element.substr(nameStart, equals - nameStart)] =
                element.substr(equals + 2, valueEnd - equals - 2);
            // Goes on behind the closing quote, so that nothing inside a value is taken for
            // another attribute.
            equals = valueEnd;
        }
        found.push_back(attributes);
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

// The waveform's points read back as sample values, through the box that the frame draws.
std::vector<double> plottedValues(const std::map<std::string, std::string>& line,
                                  const std::string& svg) {
    (void)svg;
    // The pairs are flattened, x at even and y at odd indexes, which is why the loops below start
    // at 1 and step by 2.
    const std::vector<double> points = numbers(line.at("points"), ',');
    const double low = std::stod(line.at("data-y-min"));
    const double high = std::stod(line.at("data-y-max"));
    // The box of every waveform is 170 high; its top is where the highest value is drawn.
    double top = 1e300;
    // SVG's y grows downwards, so the largest y belongs to the lowest value.
    double bottom = -1e300;
    for (std::size_t i = 1; i < points.size(); i += 2) {
        top = std::min(top, points[i]);
        bottom = std::max(bottom, points[i]);
    }
    std::vector<double> values;
    for (std::size_t i = 1; i < points.size(); i += 2) {
        // With values from 0 to 299 drawn between y 10 and y 180, a point at y 95 reads as 85 /
        // 170 * 299 = 149.5. This holds when the line itself reaches both data-y-min and
        // data-y-max, because top and bottom are taken from its points.
        values.push_back(low + (bottom - points[i]) / (bottom - top) * (high - low));
    }
    return values;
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
