#pragma once

#include "ClientData.hpp"
#include "Console.hpp"
#include "EventReporter.hpp"
#include "LevelMeter.hpp"
#include "RunFigures.hpp"
#include "RunTimeline.hpp"
#include "SampleObserver.hpp"
#include "SampleSource.hpp"
#include "StreamSettings.hpp"

#include <tovancore/Channel.hpp>
#include <tovancore/InputStream.hpp>
#include <tovancore/OutputStream.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovanstream {

// What a run does with its samples besides counting them: who sees the samples read and the
// samples written, where the samples written come from, and where the run's course is kept.
struct RunSeams {
    std::vector<SampleObserver*> inputObservers;
    std::vector<SampleObserver*> outputObservers;
    // Where the samples written come from, borrowed for the run; null: the tone of the settings,
    // at the SampleRate that the device's init reports.
    SampleSource* source = nullptr;
    RunTimeline* timeline = nullptr;
};

// One run: loads the converter (the frames converter, or one of the numeric converter's kind: see
// ClientShape) and the device, inits the channel with the options, opens it,
// streams until the duration, the sample bound, the device's end or an interruption, then
// closes the channel, hands what the input stream still holds to the input's observers (a
// recording keeps every sample taken in before a stop), and terms the channel. A message event of
// type "error" from the device fails the run: execute() then throws it (identifier and text) once
// the channel is termed. Everything runs on the calling thread but the event reporter. Output also
// ends once its source has nothing more and the device has taken everything queued (or is done), so
// that a file played out reaches the device whole. Each pass of the loop, and each datum within it,
// looks at the clock and the interruption first, and the tool never holds more than the settings'
// queueAhead samples in the output queue or takes more in one read, so a huge limit costs no more
// memory than that.
//
// execute() lets every error pass. The converter and the channel are its locals, so an exception
// that a plug-in threw leaves while they unwind: the plug-in loader then keeps the module loaded,
// and the caller may read the exception after execute() has returned. A caller must not keep an
// exception of a plug-in beyond the life of the channel or converter that it came through.
class StreamRun {
public:
    StreamRun(const StreamSettings& settings, Console& console, RunSeams seams);

    RunFigures execute();

private:
    using Clock = std::chrono::steady_clock;

    void initChannel(tovancore::Channel& channel);
    void chooseDirections(const tovancore::Channel& channel);
    void beginObservers() const;
    void stream(tovancore::InputStream* input, tovancore::OutputStream* output);
    bool readSome(tovancore::InputStream& input);
    bool takeSome(tovancore::InputStream& input);
    void drain(tovancore::InputStream& input);
    bool writeSome(tovancore::OutputStream& output);
    void waitIdle(tovancore::InputStream* input);
    bool isOver();
    void look(tovancore::InputStream* input, tovancore::OutputStream* output, bool last);
    void showProgress(tovancore::InputStream* input, tovancore::OutputStream* output,
                      double seconds);
    // Ends data read but not handed on (null entries are none).
    void freeAll(const std::vector<void*>& data) const;
    unsigned int writeDatum(tovancore::OutputStream& output, const std::vector<double>& datum);
    static void tell(const std::vector<SampleObserver*>& observers, const SampleView& samples,
                     const tovandevkit::SampleDescription* description = nullptr);

    const StreamSettings& settings;
    Console& console;
    RunSeams seams;
    RunFigures figures;
    std::unique_ptr<SampleSource> tone;
    SampleSource* source = nullptr;
    LevelMeter level;
    EventReporter* reporter = nullptr;
    const SampleDescriptions* descriptions = nullptr;
    ClientShape shape = ClientShape::FRAMES;
    Clock::time_point start;
    double nextLook = 0.0;
    double nextProgress = 0.0;
    unsigned long long progressRead = 0;
    unsigned long long progressWritten = 0;
    double progressSeconds = 0.0;
    bool reading = false;
    bool writing = false;
    bool sourceDone = false; // the source has nothing more: output waits for the queue to empty
};

} // namespace tovanstream
