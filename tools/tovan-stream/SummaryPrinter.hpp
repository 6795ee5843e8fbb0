#pragma once

#include "RunFigures.hpp"

#include <ostream>

namespace tovanstream {

// The closing summary of a run, as text for a person or as one JSON object. Throughput is
// samples per second of the streaming time (from open to the end of the loop). Output shows
// what the tool wrote, what the device took of it and what was still queued at close. Input also
// shows what the buffers said about their samples, when the converter told it: the first
// buffer's time, rate and channels, the gaps and the samples lost in them, overflows and the end
// of the stream (text line "buffers", JSON object "inputBuffers"). A recording says its sample
// format and, for a sound file, how the file holds it ("int16 as WAV 16-bit PCM"; JSON
// "sampleFormat", "fileFormat" and "exact").
class SummaryPrinter {
public:
    static void printText(const RunFigures& figures, std::ostream& out);
    static void printJson(const RunFigures& figures, std::ostream& out);

private:
    static void printDirectionText(const char* name, const DirectionFigures& figures,
                                   double seconds, bool output, std::ostream& out);
    static void printDescriptionText(const InputDescriptionFigures& figures, std::ostream& out);
    static double rate(unsigned long long samples, double seconds);
};

} // namespace tovanstream
