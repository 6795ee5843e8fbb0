/*
 * Fills in the recording options of a device from the format of the file being played, and
 * compares those the user gave with that format. A device that does not qualify as a recorder
 * leaves the options as they are. Otherwise channels, sample format and rate are handled in turn,
 * each either compared or filled in. Channels come first, so that a mismatch throws before any
 * option has been added.
 */
#include "PlaybackOptions.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/OptionReader.hpp>

#include <algorithm>
#include <cstdlib>

namespace tovanstream {

namespace {

using tovanrecording::SampleFormat;

// The pointer leads into device.options, so it holds only as long as the device's list is neither
// changed nor destroyed.
const OptionProfile* optionOf(const DeviceProfile& device, const std::string& name) {
    const auto found =
        std::find_if(device.options.begin(), device.options.end(),
                     [&](const OptionProfile& option) { return option.name == name; });
    return found == device.options.end() ? nullptr : &*found;
}

// The given option's text, or null.
const std::string* given(const std::map<std::string, std::string>& options, const char* name) {
    // The pointer stays good while other options are added, since inserting into a std::map does
    // not move its entries.
    const auto found = options.find(name);
    return found == options.end() ? nullptr : &found->second;
}

// The number of a text that is one and nothing else; empty otherwise (the device says why).
std::optional<double> numberOf(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The test for empty text is needed: strtod converts nothing there, yet end already points at
    // the terminating null.
    if (text.empty() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

std::string rateText(double rate) { return tovandevkit::realText(rate) + " Hz"; }

} // namespace

bool PlaybackOptions::holdsExactly(SampleFormat to, SampleFormat from) {
    // A float64 has 53 significant bits, enough for any int32 or float32. The reverse fails, and
    // so does int32 to float32, which has only 24.
    if (to == from || to == SampleFormat::FLOAT64) {
        return true;
    }
    // int16 at full scale is a float32 of 16 significant bits, or int32 times 65536.
    return from == SampleFormat::INT16 &&
           (to == SampleFormat::FLOAT32 || to == SampleFormat::INT32);
}

// The three format options only have to be declared, whatever their defaults. Direction must also
// come out as "out", with the user's choice going before the declared default.
bool PlaybackOptions::recordsWhatItTakes(const DeviceProfile& device,
                                         const std::map<std::string, std::string>& options) {
    for (const char* name : {"SampleRate", "SampleFormat", "Channels"}) {
        if (optionOf(device, name) == nullptr) {
            return false;
        }
    }
    const OptionProfile* const direction = optionOf(device, "Direction");
    if (direction == nullptr) {
        return false;
    }
    const std::string* const chosen = given(options, "Direction");
    return (chosen != nullptr ? *chosen : direction->defaultValue) == "out";
}

PlaybackOptions::Fit PlaybackOptions::fit(const std::optional<DeviceProfile>& device,
                                          const tovanrecording::RecordingFormat& played,
                                          const std::string& playedPath,
                                          std::map<std::string, std::string>& options) {
    Fit fit;
    // The Fit returned here has recorder false and no warnings, which tells the caller that
    // nothing was adapted.
    if (!device || !recordsWhatItTakes(*device, options)) {
        return fit;
    }
    fit.recorder = true;
    const std::string file = "The file played '" + playedPath + "'";

    if (const std::string* channels = given(options, "Channels")) {
        const std::optional<double> count = numberOf(*channels);
        // Compared as numbers, so "2.0" agrees with 2 channels. Text that is not a number is
        // passed on unchanged for the device to judge.
        if (count && *count != played.channels) {
            throw bravok::BkException(
                "tovan:stream:playMismatch",
                (file + " has " + std::to_string(played.channels) +
                 (played.channels == 1 ? " channel" : " channels") +
                 ", but the recording would have " + *channels +
                 " (--option Channels=" + *channels +
                 "), which would regroup its samples into other frames. Leave the option out "
                 "to record the file's channels.")
                    .c_str());
        }
    } else {
        options["Channels"] = std::to_string(played.channels);
    }

    const char* const playedFormat = tovanrecording::sampleFormatName(played.sampleFormat);
    if (const std::string* format = given(options, "SampleFormat")) {
        SampleFormat recorded = played.sampleFormat;
        // A format name that does not parse gives no warning here and stays in the options as
        // typed.
        if (tovanrecording::parseSampleFormat(*format, recorded) &&
            !holdsExactly(recorded, played.sampleFormat)) {
            fit.warnings.push_back(
                file + " holds " + playedFormat + " samples, which the recording's " + *format +
                " cannot hold exactly: they are rounded" +
                (recorded == SampleFormat::INT16 || recorded == SampleFormat::INT32
                     ? ", with ±1.0 as full scale."
                     : "."));
        }
    } else {
        options["SampleFormat"] = playedFormat;
    }

    // A file rate of zero or less gives nothing to compare or to fill in, so the option stays as
    // it was.
    if (played.sampleRate > 0.0) {
        if (const std::string* rate = given(options, "SampleRate")) {
            const std::optional<double> value = numberOf(*rate);
            // The samples are not resampled, so the length changes with the rate: a 48000 Hz file
            // recorded as 24000 Hz lasts 48000 / 24000 = 2 times as long.
            if (value && *value != played.sampleRate) {
                fit.warnings.push_back(file + " is at " + rateText(played.sampleRate) +
                                       ", and the recording says " + rateText(*value) +
                                       ": its samples are kept, but the recording lasts " +
                                       tovandevkit::realText(played.sampleRate / *value) +
                                       " times as long as the file.");
            }
        } else {
            options["SampleRate"] = tovandevkit::realText(played.sampleRate);
        }
    }
    return fit;
}

} // namespace tovanstream
