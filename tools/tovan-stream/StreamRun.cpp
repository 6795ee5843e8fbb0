#include "StreamRun.hpp"

#include "ClientData.hpp"
#include "Interruption.hpp"

#include <bravok/BkException.hpp>
#include <tovancore/Converter.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tovanstream {

namespace {

constexpr std::chrono::milliseconds IDLE_WAIT(2);
constexpr double PROGRESS_SECONDS = 0.25;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void closeQuietly(tovancore::Channel& channel) noexcept {
    try {
        channel.close();
    } catch (...) {
    }
}

std::string percent(unsigned int part, unsigned int whole) {
    if (whole == 0) {
        return "sync";
    }
    return std::to_string(static_cast<unsigned long long>(part) * 100 / whole) + "%";
}

} // namespace

StreamRun::StreamRun(const StreamSettings& settings, Console& console)
    : settings(settings), console(console) {}

RunFigures StreamRun::execute() {
    figures = RunFigures();
    figures.converterPath = settings.converterPath;
    figures.devicePath = settings.devicePath;
    figures.input.limit = settings.inputLimit;
    figures.output.limit = settings.outputLimit;

    // Destroyed in reverse order: the channel before the handler, the handler before the
    // converter that the handler uses.
    tovancore::Converter converter(settings.converterPath.c_str());
    EventReporter events(console, converter);
    reporter = &events;
    tovancore::Channel channel(settings.devicePath.c_str(), converter, events, settings.inputLimit,
                               settings.outputLimit);
    initChannel(channel);
    chooseDirections(channel);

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
    // The pumps and the device have stopped: what the streams hold now stays until term.
    figures.input.queuedAtClose = input != nullptr ? input->getDataAvailable() : 0;
    figures.output.queuedAtClose = output != nullptr ? output->getDataAvailable() : 0;
    channel.term();

    figures.messageEvents = events.messages();
    figures.propertyEvents = events.properties();
    figures.customEvents = events.customs();
    figures.lastPropertyEvents = events.lastProperties();
    reporter = nullptr;
    return figures;
}

// Option values are text that stays ours; the device's custom properties come back as text
// that we delete.
void StreamRun::initChannel(tovancore::Channel& channel) {
    std::map<std::string, void*> options;
    for (const auto& option : settings.options) {
        options[option.first] = const_cast<char*>(option.second.c_str());
    }
    std::map<std::string, void*> custom;
    try {
        channel.init(options, custom);
    } catch (...) {
        for (const auto& property : custom) {
            takeText(property.second);
        }
        throw;
    }
    for (const auto& property : custom) {
        figures.deviceProperties[property.first] = takeText(property.second);
        console.line("[device] " + property.first + " = " +
                     figures.deviceProperties[property.first]);
    }
}

void StreamRun::chooseDirections(const tovancore::Channel& channel) {
    const bool hasInput = channel.getInputStream() != nullptr;
    const bool hasOutput = channel.getOutputStream() != nullptr;
    const Direction direction = settings.direction;
    reading = direction == Direction::SERVED ? hasInput : direction != Direction::OUT;
    writing = direction == Direction::SERVED ? hasOutput : direction != Direction::IN;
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

void StreamRun::stream(tovancore::InputStream* input, tovancore::OutputStream* output) {
    const Clock::time_point start = Clock::now();
    double nextProgress = PROGRESS_SECONDS;
    while (reading || writing) {
        if (Interruption::requested()) {
            figures.interrupted = true;
            break;
        }
        if (isStopTime(start)) {
            break;
        }
        bool moved = false;
        if (reading) {
            moved = readSome(*input) || moved;
        }
        if (writing) {
            moved = writeSome(*output) || moved;
        }
        const double seconds = secondsSince(start);
        if (seconds >= nextProgress) {
            showProgress(input, output, seconds);
            nextProgress = seconds + PROGRESS_SECONDS;
        }
        if (!moved) {
            reporter->waitForData(IDLE_WAIT);
        }
    }
    figures.elapsedSeconds = secondsSince(start);
    console.endProgress();
}

bool StreamRun::isStopTime(Clock::time_point start) const {
    return settings.duration > 0.0 && secondsSince(start) >= settings.duration;
}

// Everything queued (an asynchronous stream) or one buffer (a synchronous one), but no more
// than the sample bound asks for, in whole buffers.
bool StreamRun::readSome(tovancore::InputStream& input) {
    unsigned int wanted = std::numeric_limits<unsigned int>::max();
    if (settings.samples > 0) {
        wanted = static_cast<unsigned int>(
            std::min<unsigned long long>(settings.samples - figures.input.samples, wanted));
    }
    std::vector<void*> data;
    unsigned int countRead = 0;
    try {
        input.read(wanted, data, countRead);
    } catch (...) {
        for (void* datum : data) {
            takeSamples(datum);
        }
        throw;
    }
    for (void* datum : data) {
        figures.input.samples += takeSamples(datum)->size();
        ++figures.input.buffers;
    }
    if (settings.samples > 0 && figures.input.samples >= settings.samples) {
        reading = false;
    } else if (data.empty() && input.isDeviceDone() && input.getDataAvailable() == 0) {
        figures.input.deviceDone = true;
        reading = false;
    }
    return !data.empty();
}

// Data after data until the stream is full or refuses one, or the sample bound is reached. An
// asynchronous stream is asked for space first, so only a synchronous device refuses.
bool StreamRun::writeSome(tovancore::OutputStream& output) {
    bool moved = false;
    for (;;) {
        if (output.isDeviceDone()) {
            figures.output.deviceDone = true;
            writing = false;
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
        if (output.getDataLimit() > 0 && output.getSpaceAvailable() == 0) {
            return moved;
        }
        const std::vector<double>& datum = tone.next(static_cast<unsigned int>(size));
        const unsigned int accepted = output.write({const_cast<std::vector<double>*>(&datum)});
        if (accepted == 0) {
            ++figures.output.refusals;
            return moved;
        }
        tone.accepted();
        figures.output.samples += accepted;
        ++figures.output.buffers;
        moved = true;
    }
}

void StreamRun::showProgress(tovancore::InputStream* input, tovancore::OutputStream* output,
                             double seconds) {
    if (seconds <= 0.0) {
        return;
    }
    std::string text = std::to_string(static_cast<int>(seconds)) + " s";
    if (input != nullptr) {
        text += "  in " + std::to_string(figures.input.samples) + " samples (" +
                std::to_string(static_cast<unsigned long long>(figures.input.samples / seconds)) +
                "/s, queue " + percent(input->getDataAvailable(), input->getDataLimit()) + ")";
    }
    if (output != nullptr) {
        text += "  out " + std::to_string(figures.output.samples) + " samples (" +
                std::to_string(static_cast<unsigned long long>(figures.output.samples / seconds)) +
                "/s, queue " + percent(output->getDataAvailable(), output->getDataLimit()) + ")";
    }
    console.progress(text);
}

} // namespace tovanstream
