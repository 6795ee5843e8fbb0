#include "StreamRun.hpp"

#include "ClientData.hpp"
#include "Interruption.hpp"
#include "ProgressLine.hpp"
#include "ToneSource.hpp"

#include <bravok/BkException.hpp>
#include <tovancore/Converter.hpp>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tovanstream {

namespace {

constexpr std::chrono::milliseconds IDLE_WAIT(2);
constexpr double PROGRESS_SECONDS = 0.25;
constexpr double DEFAULT_SAMPLE_RATE = 48000.0;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Called while another exception is being handled: an error from close() is dropped here, so that
// the caller's rethrow still passes on the first one.
void closeQuietly(tovancore::Channel& channel) noexcept {
    try {
        channel.close();
    } catch (...) {
    }
}

// The device's SampleRate property, when it reports one that is a positive number.
double sampleRateOf(const std::map<std::string, std::string>& properties) {
    const auto found = properties.find("SampleRate");
    if (found == properties.end()) {
        return DEFAULT_SAMPLE_RATE;
    }
    char* end = nullptr;
    const double rate = std::strtod(found->second.c_str(), &end);
    // The whole text must be a number: "44100" gives 44100, while "44100 Hz" stops at the space
    // and falls back to the default, as does an empty text, which parses as 0.
    return *end == '\0' && rate > 0.0 ? rate : DEFAULT_SAMPLE_RATE;
}

} // namespace

StreamRun::StreamRun(const StreamSettings& settings, Console& console, RunSeams seams)
    : settings(settings), console(console), seams(std::move(seams)) {
    // The level is shown on the progress line alone: without one it costs nothing.
    if (console.drawsProgress()) {
        this->seams.inputObservers.push_back(&level);
    }
}

RunFigures StreamRun::execute() {
    figures = RunFigures();
    figures.converterPath = settings.converter;
    figures.devicePath = settings.device;
    figures.input.limit = settings.inputLimit;
    figures.output.limit = settings.outputLimit;

    // Destroyed in reverse order: the channel before the handler, the handler before the
    // converter that the handler uses.
    tovancore::Converter converter(settings.converter.c_str());
    const SampleDescriptions converterDescriptions(settings.converter);
    descriptions = &converterDescriptions;
    shape = clientShapeOf(settings.converter);
    EventReporter events(console, converter, settings.quiet);
    reporter = &events;
    tovancore::Channel channel(settings.device.c_str(), converter, events, settings.inputLimit,
                               settings.outputLimit);
    initChannel(channel);
    chooseDirections(channel);
    beginObservers();
    source = seams.source;
    if (source == nullptr) {
        tone = std::make_unique<ToneSource>(settings.toneFrequency, settings.toneAmplitude,
                                            sampleRateOf(figures.deviceProperties));
        source = tone.get();
    }
    sourceDone = false;

    tovancore::InputStream* const input = reading ? channel.getInputStream() : nullptr;
    tovancore::OutputStream* const output = writing ? channel.getOutputStream() : nullptr;
    channel.open({});
    try {
        stream(input, output);
    } catch (...) {
        closeQuietly(channel); // no pump may run while the channel unwinds
        throw;
    }
    channel.close();
    if (input != nullptr) {
        drain(*input);
    }
    // The pumps and the device have stopped: what the streams hold now stays until term.
    figures.input.queuedAtClose = input != nullptr ? input->getDataAvailable() : 0;
    figures.output.queuedAtClose = output != nullptr ? output->getDataAvailable() : 0;
    channel.term();

    figures.messageEvents = events.messages();
    figures.propertyEvents = events.properties();
    figures.customEvents = events.customs();
    figures.lastPropertyEvents = events.lastProperties();
    reporter = nullptr;
    // A device that reported an error failed the run, as a file that fails to play does: its
    // samples so far were recorded, but the run is no success.
    const EventReporter::DeviceError error = events.firstError();
    if (!error.identifier.empty()) {
        throw bravok::BkException(error.identifier.c_str(), error.text.c_str());
    }
    return figures;
}

// Option values are text that stays ours; the device's custom properties come back as text
// that we delete.
void StreamRun::initChannel(tovancore::Channel& channel) {
    std::map<std::string, void*> options;
    for (const auto& option : settings.options) {
        // The map wants void*, hence the cast. The text belongs to the settings, which must
        // outlive this call.
        options[option.first] = const_cast<char*>(option.second.c_str());
    }
    std::map<std::string, void*> custom;
    try {
        channel.init(options, custom);
    } catch (...) {
        // A failed init may have filled in some properties already; their text is taken here, or
        // it would leak.
        for (const auto& property : custom) {
            takeText(property.second);
        }
        throw;
    }
    for (const auto& property : custom) {
        // Taking the text hands over its ownership, so it is done once per property; the console
        // line below reads the stored copy.
        figures.deviceProperties[property.first] = takeText(property.second);
        if (!settings.quiet) {
            console.line("[device] " + property.first + " = " +
                         figures.deviceProperties[property.first]);
        }
    }
}

void StreamRun::chooseDirections(const tovancore::Channel& channel) {
    const bool hasInput = channel.getInputStream() != nullptr;
    const bool hasOutput = channel.getOutputStream() != nullptr;
    const Direction direction = settings.direction;
    // A recording needs input and a file to play needs output, whatever the device serves.
    reading = (direction == Direction::SERVED ? hasInput : direction != Direction::OUT) ||
              !settings.recordPath.empty();
    writing = (direction == Direction::SERVED ? hasOutput : direction != Direction::IN) ||
              !settings.playPath.empty();
    if (reading && !hasInput) {
        throw bravok::BkException("tovan:stream:noInput",
                                  "The device takes in no data, so there is no input to stream.");
    }
    if (writing && !hasOutput) {
        throw bravok::BkException("tovan:stream:noOutput",
                                  "The device puts out no data, so there is no output to stream.");
    }
    figures.input.streamed = reading;
    figures.output.streamed = writing;
}

void StreamRun::beginObservers() const {
    // Input observers get ready first, then output observers, even those of a direction that is
    // not streamed. The level meter is among the input ones.
    for (const std::vector<SampleObserver*>* const observers :
         {&seams.inputObservers, &seams.outputObservers}) {
        for (SampleObserver* const observer : *observers) {
            observer->begin(figures.deviceProperties);
        }
    }
}

void StreamRun::stream(tovancore::InputStream* input, tovancore::OutputStream* output) {
    start = Clock::now();
    nextLook = 0.0;
    nextProgress = PROGRESS_SECONDS;
    while ((reading || writing) && !isOver()) {
        bool moved = false;
        if (reading) {
            moved = readSome(*input) || moved;
        }
        if (writing && !isOver()) {
            moved = writeSome(*output) || moved;
        }
        look(input, output, false);
        for (SampleObserver* const observer : seams.inputObservers) {
            observer->keepUp();
        }
        if (!moved) {
            waitIdle(input);
        }
    }
    figures.elapsedSeconds = secondsSince(start);
    look(input, output, true);
    console.endProgress();
}

// Nothing moved this pass. A run that only reads an asynchronous stream sleeps until half its
// queue is filled (or the device is done), so that a fast device's small buffers are taken many
// at a time rather than one per wake-up, with half a queue left for the device meanwhile; any
// other run wakes at the first data notification. Either wait ends after IDLE_WAIT, so that the
// clock and an interruption are looked at as often as ever.
void StreamRun::waitIdle(tovancore::InputStream* input) {
    if (reading && !writing && input->getDataLimit() > 0) {
        const unsigned int half = std::max(1u, input->getDataLimit() / 2);
        input->waitForData(half, std::chrono::duration<double>(IDLE_WAIT).count());
        return;
    }
    reporter->waitForData(IDLE_WAIT);
}

// The duration is over or someone asked the run to stop.
bool StreamRun::isOver() {
    // Asked before the duration, so that the cause is noted even when both apply. The loop no
    // longer asks once both directions have ended, so a later signal does not mark a finished run
    // as interrupted.
    if (Interruption::requested()) {
        figures.interruptedBy = Interruption::cause();
        return true;
    }
    return settings.duration > 0.0 && secondsSince(start) >= settings.duration;
}

bool StreamRun::readSome(tovancore::InputStream& input) {
    const bool moved = takeSome(input);
    if (reading && !moved && input.isDeviceDone() && input.getDataAvailable() == 0) {
        figures.input.deviceDone = true;
        reading = false;
    }
    return moved;
}

// Once the channel is closed no pump and no device adds to an asynchronous input stream: what it
// still holds was taken in before the stop, and goes to the observers as everything else did, up
// to the sample bound. A synchronous stream holds nothing (a read there would ask the device).
void StreamRun::drain(tovancore::InputStream& input) {
    while (reading && input.getDataLimit() > 0 && input.getDataAvailable() > 0 && takeSome(input)) {
    }
}

// Everything queued (an asynchronous stream) or one buffer (a synchronous one), but no more
// than the tool holds at once, in whole buffers; of them, up to the sample bound exactly: the
// datum that passes it is cut there, and the direction is done.
bool StreamRun::takeSome(tovancore::InputStream& input) {
    unsigned long long wanted = settings.queueAhead;
    if (settings.samples > 0) {
        wanted = std::min(wanted, settings.samples - figures.input.samples);
    }
    std::vector<void*> data;
    unsigned int countRead = 0;
    try {
        input.read(static_cast<unsigned int>(wanted), data, countRead);
    } catch (...) {
        freeAll(data);
        throw;
    }
    for (std::size_t index = 0; index < data.size(); ++index) {
        // Each datum is ours from here; the rest are freed should an observer throw.
        const InputDatum datum(data[index], shape, *descriptions);
        data[index] = nullptr;
        std::size_t count = datum.count();
        if (settings.samples > 0) {
            if (figures.input.samples >= settings.samples) {
                continue; // past the sample bound
            }
            count = static_cast<std::size_t>(
                std::min<unsigned long long>(count, settings.samples - figures.input.samples));
        }
        const tovandevkit::SampleDescription* const description = datum.describedAs();
        if (description != nullptr) {
            figures.inputDescription.add(*description);
        }
        try {
            tell(seams.inputObservers, datum.view(count), description);
        } catch (...) {
            freeAll(data);
            throw;
        }
        figures.input.samples += count;
        ++figures.input.buffers;
    }
    if (settings.samples > 0 && figures.input.samples >= settings.samples) {
        reading = false;
    }
    return !data.empty();
}

// Data after data until the stream is full or refuses one, the sample bound is reached, the
// tool has queued as much ahead of the device as it may, or the run is over. An asynchronous
// stream is asked for space first, so only a synchronous device refuses. While the run also
// reads, one pass writes no more than the output queue holds (one datum to a synchronous
// stream): a device that takes output as fast as it comes would otherwise keep the loop here,
// and the input would wait unread.
bool StreamRun::writeSome(tovancore::OutputStream& output) {
    bool moved = false;
    const unsigned long long passBudget =
        std::max<unsigned long long>(output.getDataLimit(), settings.chunk);
    unsigned long long writtenThisPass = 0;
    while (!isOver() && !(reading && writtenThisPass >= passBudget)) {
        if (output.isDeviceDone()) {
            figures.output.deviceDone = true;
            writing = false;
            return moved;
        }
        if (sourceDone) {
            writing = output.getDataAvailable() > 0;
            return moved;
        }
        unsigned long long size = settings.chunk;
        if (settings.samples > 0) {
            size = std::min(size, settings.samples - figures.output.samples);
        }
        if (size == 0) {
            writing = false;
            return moved;
        }
        const unsigned long long queued = output.getDataAvailable();
        if (queued > 0 && queued + size > settings.queueAhead) {
            return moved;
        }
        if (output.getDataLimit() > 0 && output.getSpaceAvailable() == 0) {
            return moved;
        }
        const std::vector<double>& datum = source->next(static_cast<unsigned int>(size));
        if (datum.empty()) {
            sourceDone = true; // the direction ends once the device has taken what is queued
            continue;
        }
        const unsigned int accepted = writeDatum(output, datum);
        if (accepted == 0) {
            ++figures.output.refusals;
            return moved;
        }
        tell(seams.outputObservers, SampleView(datum, datum.size()));
        source->accepted();
        figures.output.samples += accepted;
        writtenThisPass += accepted;
        ++figures.output.buffers;
        moved = true;
    }
    return moved;
}

// A few times a second, and once at the end: the timeline's point and the progress line.
void StreamRun::look(tovancore::InputStream* input, tovancore::OutputStream* output, bool last) {
    const double seconds = last ? figures.elapsedSeconds : secondsSince(start);
    if (seams.timeline != nullptr && (last || seconds >= nextLook)) {
        RunTimeline::Point point;
        point.seconds = seconds;
        point.samplesRead = figures.input.samples;
        point.samplesWritten = figures.output.samples;
        if (input != nullptr) {
            point.inputFill = RunTimeline::fill(input->getDataAvailable(), input->getDataLimit());
        }
        if (output != nullptr) {
            point.outputFill =
                RunTimeline::fill(output->getDataAvailable(), output->getDataLimit());
        }
        seams.timeline->record(point);
        // Counted from this look, not from a fixed grid: after a look at 0.13 s the next is due at
        // 0.23 s, so a slow pass is not followed by a burst of points.
        nextLook = seconds + RunTimeline::INTERVAL_SECONDS;
    }
    if (!last && seconds >= nextProgress) {
        showProgress(input, output, seconds);
        nextProgress = seconds + PROGRESS_SECONDS;
    }
}

void StreamRun::showProgress(tovancore::InputStream* input, tovancore::OutputStream* output,
                             double seconds) {
    const double interval = seconds - progressSeconds;
    ProgressLine::Figures line;
    line.seconds = seconds;
    ProgressLine::Direction& in = line.input;
    in.streamed = input != nullptr;
    in.total = figures.input.samples;
    in.samplesPerSecond = static_cast<double>(figures.input.samples - progressRead) / interval;
    ProgressLine::Direction& out = line.output;
    out.streamed = output != nullptr;
    out.total = figures.output.samples;
    out.samplesPerSecond = static_cast<double>(figures.output.samples - progressWritten) / interval;
    if (input != nullptr) {
        in.fill = RunTimeline::fill(input->getDataAvailable(), input->getDataLimit());
    }
    if (output != nullptr) {
        out.fill = RunTimeline::fill(output->getDataAvailable(), output->getDataLimit());
    }
    line.inputLevel = level.take();
    ProgressLine::bound(line, settings.duration, settings.samples);
    line.recordedBytes = ProgressLine::fileBytes(settings.recordPath);
    console.progress(ProgressLine::format(line, console.progressWidth()));
    progressSeconds = seconds;
    progressRead = figures.input.samples;
    progressWritten = figures.output.samples;
}

void StreamRun::freeAll(const std::vector<void*>& data) const {
    for (void* const datum : data) {
        const InputDatum unread(datum, shape, *descriptions);
    }
}

// The doubles go to the device as float64 buffers through either converter: a frame block of one
// channel makes the same buffer as the numeric converter makes of the vector.
unsigned int StreamRun::writeDatum(tovancore::OutputStream& output,
                                   const std::vector<double>& datum) {
    if (shape == ClientShape::FRAMES) {
        const tovandevkit::FrameBlock block(datum.data(), 1,
                                            static_cast<unsigned int>(datum.size()));
        return output.write({const_cast<tovandevkit::FrameBlock*>(&block)});
    }
    return output.write({const_cast<std::vector<double>*>(&datum)});
}

void StreamRun::tell(const std::vector<SampleObserver*>& observers, const SampleView& samples,
                     const tovandevkit::SampleDescription* description) {
    for (SampleObserver* const observer : observers) {
        observer->observeDescribed(samples, description);
    }
}

} // namespace tovanstream
