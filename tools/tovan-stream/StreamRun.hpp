#pragma once

#include "Console.hpp"
#include "EventReporter.hpp"
#include "RunFigures.hpp"
#include "StreamSettings.hpp"
#include "ToneSource.hpp"

#include <tovancore/Channel.hpp>
#include <tovancore/InputStream.hpp>
#include <tovancore/OutputStream.hpp>

#include <chrono>

namespace tovanstream {

// One run: loads the converter and the device, inits the channel with the options, opens it,
// streams until the duration, the sample bound, the device's end or Ctrl-C, then closes and terms
// the channel. Everything runs on the calling thread but the event reporter.
//
// execute() lets every error pass. The converter and the channel are its locals, so an exception
// that a plug-in threw leaves while they unwind: the plug-in loader then keeps the module loaded,
// and the caller may read the exception after execute() has returned. A caller must not keep an
// exception of a plug-in beyond the life of the channel or converter that it came through.
class StreamRun {
public:
    StreamRun(const StreamSettings& settings, Console& console);

    RunFigures execute();

private:
    using Clock = std::chrono::steady_clock;

    void initChannel(tovancore::Channel& channel);
    void chooseDirections(const tovancore::Channel& channel);
    void stream(tovancore::InputStream* input, tovancore::OutputStream* output);
    bool readSome(tovancore::InputStream& input);
    bool writeSome(tovancore::OutputStream& output);
    bool isStopTime(Clock::time_point start) const;
    void showProgress(tovancore::InputStream* input, tovancore::OutputStream* output,
                      double seconds);

    const StreamSettings& settings;
    Console& console;
    RunFigures figures;
    ToneSource tone;
    EventReporter* reporter = nullptr;
    bool reading = false;
    bool writing = false;
};

} // namespace tovanstream
