/*
 * Declares what the signal device can be told and reports it back, as property records for the
 * host and as a sentence for the log message of open. The table is the one place where names,
 * ranges and defaults are bound to members; report and describe only read those members.
 * SignalInput, SignalOutput and Waveform each keep a copy of these settings, so a change reaches
 * them only when a new session begins.
 */
#include "SignalSettings.hpp"

#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

#include <sstream>

namespace tovansamples {

using tovandevkit::PropertyRecord;
using tovandevkit::realText;
using tovandevkit::ValueType;

const tovandevkit::OptionTable<SignalSettings>& SignalSettings::options() {
    // Built on the first call and shared by all later ones. Other code leans on these ranges:
    // SampleRate of at least 1 keeps Waveform's divisions and the once-a-second report steps away
    // from zero, and the upper limit of BufferSize lets a buffer's size fit an unsigned int. Check
    // those uses before widening a range.
    static const auto table =
        tovandevkit::OptionTable<SignalSettings>("tovan:signal")
            .word("Waveform", &SignalSettings::waveform, {"sine", "square", "counter"}, "sine",
                  "the input's shape: sine, square, or a counter that rises by one a sample")
            .real("SampleRate", &SignalSettings::sampleRate, {1.0, 10000000.0}, 1000.0,
                  "samples per second, both ways")
            .whole("BufferSize", &SignalSettings::bufferSize, {1, 1048576}, 100,
                   "samples per input buffer; how far output may run ahead of the clock")
            .real("Frequency", &SignalSettings::frequency, {0.0, 1000000.0}, 10.0,
                  "cycles per second of sine and square")
            .real("Amplitude", &SignalSettings::amplitude, {-1.0e9, 1.0e9}, 1.0,
                  "peak of sine and square as a fraction of full scale in every format: 1 is "
                  "1.0 in float64 and float32, 32767 in int16, 2147483647 in int32")
            .whole("TotalSamples", &SignalSettings::totalSamples, {0, 4294967295ULL}, 0,
                   "done after so many samples each way; 0: never")
            .word("SampleFormat", &SignalSettings::sampleFormat,
                  {"float64", "float32", "int32", "int16"}, "float64",
                  "the element type of the input buffers")
            .word("Pace", &SignalSettings::pace, {"realtime", "fast"}, "realtime",
                  "realtime: both ways at the sample rate; fast: no clock, input as fast as it "
                  "is read and output as fast as it is written (times still follow the rate)");
    return table;
}

// Appends new records on each call and does not look for earlier ones, so reporting twice into one
// list gives every name twice. Real values are passed as text together with ValueType::REAL, so
// that they are not taken for plain strings.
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
    customProperties.push_back(new PropertyRecord("Pace", pace));
}

// Builds the sentence from three choices: the shape, the pace and whether there is an end.
std::string SignalSettings::describe() const {
    std::ostringstream text;
    // Frequency and amplitude are left out for a counter because Waveform does not use them there.
    // By default the text then begins "Producing a counter in buffers of 100 float64 samples".
    if (waveform == "counter") {
        text << "Producing a counter";
    } else {
        text << "Producing a " << realText(frequency) << " Hz " << waveform << " of amplitude "
             << realText(amplitude);
    }
    text << " in buffers of " << bufferSize << ' ' << sampleFormat << " samples, and consuming, ";
    // The rate is named in both cases, since with Pace=fast it still sets the buffers' times.
    if (isFast()) {
        text << "as fast as the host goes, stamped at " << realText(sampleRate)
             << " samples per second";
    } else {
        text << "at " << realText(sampleRate) << " samples per second";
    }
    // Zero means no end, so the clause is dropped.
    if (totalSamples > 0) {
        text << ", each way until " << totalSamples << " samples";
    }
    text << '.';
    return text.str();
}

} // namespace tovansamples
