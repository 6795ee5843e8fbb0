#pragma once

#include <tovandevkit/SampleDescription.hpp>

#include <map>
#include <string>

namespace tovanstream {

// What one direction moved. samples and buffers count what the tool itself read, or wrote and
// had accepted; queuedAtClose is what the stream still held once the channel was closed (term
// releases it).
struct DirectionFigures {
    bool streamed = false;
    unsigned int limit = 0;
    unsigned long long samples = 0;
    unsigned long long buffers = 0;
    // Output only: data that the stream or the device turned away (offered again later).
    unsigned long long refusals = 0;
    unsigned long long queuedAtClose = 0;
    bool deviceDone = false;

    // Output only: what the device took of what was written; the rest was still queued.
    unsigned long long taken() const { return samples - queuedAtClose; }
};

// A recording that the run wrote its input to, or played its output from.
struct FileFigures {
    std::string path; // empty: the run used no such file
    // Recorded: the samples that went to the file. Played: the samples of the file that the
    // output stream accepted.
    unsigned long long samples = 0;
    std::string sampleFormat; // the samples', "float64" ...
    // Recorded only: how the file holds them ("WAV 16-bit PCM"), and whether it holds each
    // exactly (not so: FLAC of float samples).
    std::string fileFormat;
    bool exact = true;
    double sampleRate = 0.0; // frames per second; 0 when the file holds none (CSV)
    unsigned int channels = 1;
    // Played only: every sample of the file was accepted.
    bool wholeFile = false;
    // Recorded only: the gaps before samples of the recording (samples the device or the stream
    // lost), the samples they said were lost, and the gaps that did not say how many.
    unsigned long long gaps = 0;
    unsigned long long lostSamples = 0;
    unsigned long long gapsOfUnknownSize = 0;

    bool used() const { return !path.empty(); }
};

// What the input buffers said about their samples, as the converter described them.
struct InputDescriptionFigures {
    // The converter described at least one buffer; nothing below is known otherwise.
    bool described = false;
    // The first buffer's time, or SampleClock::UNKNOWN; its rate (0: unknown) and channels.
    tovandevkit::SampleClock firstSampleClock = tovandevkit::SampleClock::UNKNOWN;
    long long firstSampleTime = 0;
    double sampleRate = 0.0;
    unsigned int channels = 1;
    // Buffers with a gap before them, the samples they said were lost, and the gaps that did
    // not say how many.
    unsigned long long gaps = 0;
    unsigned long long lostSamples = 0;
    unsigned long long gapsOfUnknownSize = 0;
    unsigned long long overflows = 0;
    bool endOfStream = false;

    void add(const tovandevkit::SampleDescription& description);
};

inline void InputDescriptionFigures::add(const tovandevkit::SampleDescription& description) {
    if (!described) {
        described = true;
        firstSampleClock = description.firstSampleClock;
        firstSampleTime = description.firstSampleTime;
        sampleRate = description.sampleRate;
        channels = description.channelCount;
    }
    if (description.gapBefore) {
        ++gaps;
        if (description.lostCount == tovandevkit::SampleDescription::LOST_COUNT_UNKNOWN) {
            ++gapsOfUnknownSize;
        } else {
            lostSamples += description.lostCount;
        }
    }
    overflows += description.deviceOverflow ? 1 : 0;
    endOfStream = endOfStream || description.endOfStream;
}

// Everything the summary prints.
struct RunFigures {
    std::string converterPath;
    std::string devicePath;
    double elapsedSeconds = 0.0;
    // What stopped the run early ("Ctrl-C", "SIGTERM", ...), empty when nothing did.
    std::string interruptedBy;
    DirectionFigures input;
    InputDescriptionFigures inputDescription;
    DirectionFigures output;
    FileFigures recording; // --record
    FileFigures playback;  // --play
    unsigned long long messageEvents = 0;
    unsigned long long propertyEvents = 0;
    unsigned long long customEvents = 0;
    // The device's custom properties from init, by name.
    std::map<std::string, std::string> deviceProperties;
    std::map<std::string, std::string> lastPropertyEvents;
};

} // namespace tovanstream
