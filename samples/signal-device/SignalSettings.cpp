/*
 * Turns the signal device's options into settings and settings back into text, as property records
 * for the host and as one sentence for a reader. Real numbers take the same formatting in both, so
 * the two agree digit for digit.
 */
#include "SignalSettings.hpp"

#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <sstream>

namespace tovansamples {

using tovandevkit::PropertyRecord;
using tovandevkit::ValueType;

namespace {

std::string realText(double value) {
    std::ostringstream text;
    // Fifteen significant digits keep 0.1 as "0.1", where seventeen would give
    // 0.10000000000000001. The stream's default of six would shorten 1234567.5 to 1.23457e+06.
    text.precision(15);
    text << value;
    return text.str();
}

} // namespace

SignalSettings SignalSettings::withOptions(const tovanplugin::device::PropertyList& options) const {
    // The reader writes into this copy, so an exception part way through leaves the current
    // settings as they were.
    SignalSettings changed = *this;
    tovandevkit::OptionReader("tovan:signal")
        .word("Waveform", changed.waveform, {"sine", "square", "counter"})
        .real("SampleRate", changed.sampleRate, 1.0, 10000000.0)
        .whole("BufferSize", changed.bufferSize, 1, 1048576)
        .real("Frequency", changed.frequency, 0.0, 1000000.0)
        .real("Amplitude", changed.amplitude, -1.0e9, 1.0e9)
        .whole("TotalSamples", changed.totalSamples, 0, 4294967295ULL)
        .word("SampleFormat", changed.sampleFormat, {"float64", "float32", "int32", "int16"})
        .read(options);
    return changed;
}

void SignalSettings::report(tovanplugin::device::PropertyList& customProperties) const {
    customProperties.push_back(new PropertyRecord("DeviceName", "signal"));
    customProperties.push_back(new PropertyRecord("Waveform", waveform));
    customProperties.push_back(
        new PropertyRecord("SampleRate", realText(sampleRate), ValueType::REAL));
    customProperties.push_back(PropertyRecord::integer("BufferSize", bufferSize));
    customProperties.push_back(
        new PropertyRecord("Frequency", realText(frequency), ValueType::REAL));
    customProperties.push_back(
        new PropertyRecord("Amplitude", realText(amplitude), ValueType::REAL));
    customProperties.push_back(PropertyRecord::integer("TotalSamples", totalSamples));
    customProperties.push_back(new PropertyRecord("SampleFormat", sampleFormat));
}

// The defaults give "Producing a 10 Hz sine of amplitude 1 in buffers of 100 float64 samples, and
// consuming, at 1000 samples per second."
std::string SignalSettings::describe() const {
    std::ostringstream text;
    // A counter is described without frequency and amplitude, which apply to sine and square only.
    if (waveform == "counter") {
        text << "Producing a counter";
    } else {
        text << "Producing a " << realText(frequency) << " Hz " << waveform << " of amplitude "
             << realText(amplitude);
    }
    text << " in buffers of " << bufferSize << ' ' << sampleFormat << " samples, and consuming, at "
         << realText(sampleRate) << " samples per second";
    // Zero means no limit, so the clause is left out then.
    if (totalSamples > 0) {
        text << ", each way until " << totalSamples << " samples";
    }
    text << '.';
    return text.str();
}

} // namespace tovansamples
