/*
 * Turns the JSON sidecar that describes a raw recording into a RawSidecar and back. parse requires
 * the sample format, rate and channel count, takes the byte order, start time and sample count
 * when present, and reports the first bad value through bad, which throws. toText writes those
 * values, and adds a readable start time and the gaps, which parse does not read back. Types and
 * ranges are checked before a value is converted, so a wrong type gives a sidecar error rather
 * than an exception of the JSON library.
 */
#include "FilePaths.hpp"

#include <tovanrecording/RecordingError.hpp>
#include <tovanrecording/formats/RawSidecar.hpp>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tovanrecording {

// Every sidecar that a recording writes must read back: the listed gaps at their longest
// ({"atSample": 20 digits, "lostSamples": 20 digits}, about 80 bytes each) and the rest of it.
static_assert(RecordingGaps::MOST_LISTED * 80 + 4096 <= RawSidecar::LARGEST_TEXT,
              "a sidecar that lists the most gaps is larger than a sidecar may be read");

namespace {

using nlohmann::json;

// The error names the raw recording as its subject and the sidecar within the reason. It does not
// return, because failRecording throws, so callers may go on as if their check had passed.
[[noreturn]] void bad(const std::string& rawPath, const std::string& what) {
    failRecording("badSidecar", rawPath,
                  "has a sidecar '" + RawSidecar::pathFor(rawPath) + "' that " + what);
}

// 1 and 10000000 rather than 1.000000 and 10000000.000000.
std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// For the members that must be there. The reference points into sidecar, which has to outlive it.
const json& member(const json& sidecar, const char* name, const std::string& rawPath) {
    const auto found = sidecar.find(name);
    if (found == sidecar.end()) {
        bad(rawPath, std::string("lacks \"") + name + "\"");
    }
    return *found;
}

} // namespace

// "take.raw" and "take" both give "take.json".
std::string RawSidecar::pathFor(const std::string& rawPath) {
    return withExtension(rawPath, ".json");
}

RawSidecar RawSidecar::parse(const std::string& text, const std::string& rawPath) {
    // Checked before parsing, so an oversized text costs no parsing time or memory.
    if (text.size() > LARGEST_TEXT) {
        bad(rawPath, "is larger than " + std::to_string(LARGEST_TEXT) +
                         " bytes, which is not one that a recording writes");
    }
    // With exceptions turned off, a syntax error gives a discarded value, which the next check
    // reports.
    const json sidecar = json::parse(text, nullptr, false);
    if (sidecar.is_discarded()) {
        bad(rawPath, "is not JSON");
    }
    if (!sidecar.is_object()) {
        bad(rawPath, "is not a JSON object");
    }
    RawSidecar parsed;
    const json& sampleFormat = member(sidecar, "sampleFormat", rawPath);
    // The type is tested first because get<std::string> throws on a value that is not a string.
    if (!sampleFormat.is_string() ||
        !parseSampleFormat(sampleFormat.get<std::string>(), parsed.format.sampleFormat)) {
        bad(rawPath, "gives a \"sampleFormat\" other than float64, float32, int32 or int16");
    }
    const json& sampleRate = member(sidecar, "sampleRate", rawPath);
    // Whole numbers and fractions are both taken, and both limits are themselves allowed.
    if (!sampleRate.is_number() || !(sampleRate.get<double>() >= LOWEST_SAMPLE_RATE) ||
        !(sampleRate.get<double>() <= HIGHEST_SAMPLE_RATE)) {
        bad(rawPath, "gives a \"sampleRate\" that is not a number from " +
                         shortNumber(LOWEST_SAMPLE_RATE) + " to " +
                         shortNumber(HIGHEST_SAMPLE_RATE));
    }
    parsed.format.sampleRate = sampleRate.get<double>();
    const json& channels = member(sidecar, "channels", rawPath);
    // The library keeps a whole number without a minus sign as unsigned, so 2 passes, while -2 and
    // 2.0 do not. The upper limit is tested on the wide type, before the cast to unsigned int
    // could cut a large value down.
    if (!channels.is_number_unsigned() || channels.get<unsigned long long>() < 1 ||
        channels.get<unsigned long long>() > MOST_DESCRIBED_CHANNELS) {
        bad(rawPath, "gives a \"channels\" that is not a whole number from 1 to " +
                         std::to_string(MOST_DESCRIBED_CHANNELS));
    }
    parsed.format.channels = static_cast<unsigned int>(channels.get<unsigned long long>());
    const auto endianness = sidecar.find("endianness");
    // Without this member bigEndian keeps the value that a new RawSidecar has.
    if (endianness != sidecar.end()) {
        if (*endianness != "little" && *endianness != "big") {
            bad(rawPath, "gives an \"endianness\" other than little or big");
        }
        parsed.bigEndian = *endianness == "big";
    }
    const auto start = sidecar.find("startTimeNanoseconds");
    if (start != sidecar.end()) {
        if (!start->is_number_integer()) {
            bad(rawPath, "gives a \"startTimeNanoseconds\" that is not a whole number");
        }
        // A number without a minus sign is compared as unsigned: 18446744073709551615 read as a
        // long long would turn into -1 and look like a time just before 1970. A negative one only
        // needs the lower limit.
        const bool inRange = start->is_number_unsigned()
                                 ? start->get<unsigned long long>() <=
                                       static_cast<unsigned long long>(LATEST_START_NANOSECONDS)
                                 : start->get<long long>() >= -LATEST_START_NANOSECONDS;
        if (!inRange) {
            bad(rawPath, "gives a \"startTimeNanoseconds\" that is not from -" +
                             std::to_string(LATEST_START_NANOSECONDS) + " to " +
                             std::to_string(LATEST_START_NANOSECONDS));
        }
        // Fits a long long, since the range was checked above.
        parsed.format.startNanoseconds = start->get<long long>();
    }
    const auto samples = sidecar.find("samples");
    if (samples != sidecar.end()) {
        // Any count is accepted here; RawReader compares it with the size of the data.
        if (!samples->is_number_unsigned()) {
            bad(rawPath, "gives a \"samples\" that is not a whole number");
        }
        parsed.samples = samples->get<unsigned long long>();
    }
    return parsed;
}

std::string RawSidecar::toText() const {
    // The library's object sorts its keys by name, so the order of these assignments does not show
    // in the text.
    json sidecar = json::object();
    sidecar["sampleFormat"] = sampleFormatName(format.sampleFormat);
    sidecar["endianness"] = bigEndian ? "big" : "little";
    sidecar["sampleRate"] = format.sampleRate;
    sidecar["channels"] = format.channels;
    if (format.startNanoseconds) {
        // The same instant twice: as text to read, and as the exact number that parse takes.
        sidecar["startTime"] = isoTimeOf(*format.startNanoseconds);
        sidecar["startTimeNanoseconds"] = *format.startNanoseconds;
    }
    if (samples) {
        sidecar["samples"] = *samples;
    }
    // A recording without gaps has none of these keys. gapCount can be larger than the number of
    // entries listed, as RecordingGaps stops listing at MOST_LISTED but goes on counting.
    if (gaps.count > 0) {
        sidecar["gapCount"] = gaps.count;
        sidecar["lostSamples"] = gaps.lostSamples;
        sidecar["gapsOfUnknownSize"] = gaps.ofUnknownSize;
        json listed = json::array();
        for (const RecordingGap& gap : gaps.listed) {
            // A gap of unknown size gets null, which keeps it apart from a gap of 0 samples.
            listed.push_back({{"atSample", gap.atSample},
                              {"lostSamples", gap.lostSamples ? json(*gap.lostSamples) : json()}});
        }
        sidecar["gaps"] = listed;
    }
    return sidecar.dump(2) + "\n";
}

} // namespace tovanrecording
