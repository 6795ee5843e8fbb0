/*
 * Directs a recording reader or writer to the one side that Direction selects. init checks the
 * options, opens a replay's file and reports its format; open hands that reader to the input, or a
 * new recording to the output, and starts the other side with nothing. The host then works with
 * the two sides directly through getDataSource and getDataSink. close ends both and reports their
 * sample counts, and term destroys the device. Options build up: init and open each apply theirs
 * on top of the settings kept so far.
 */
#include "FileDevice.hpp"

#include "EventBatch.hpp"

#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>
#include <tovanrecording/Recordings.hpp>

namespace tovansamples {

using tovandevkit::MessageRecord;
using tovandevkit::PropertyRecord;

FileDevice::FileDevice(tovanplugin::channel::IControl& control)
    : control(control), input(control), output(control) {}

void FileDevice::init(const tovanplugin::device::PropertyList& options,
                      tovanplugin::device::PropertyList& customProperties) {
    // Worked on as a copy, so that bad options or a file that does not open throw with the earlier
    // settings and reader still in place.
    const FileSettings changed = settings.withOptions(options);
    changed.requirePath();
    tovanrecording::RecordingFormat format = changed.recordingFormat();
    std::unique_ptr<tovanrecording::RecordingReader> reader;
    if (changed.isReplay()) {
        reader = tovanrecording::openRecording(changed.path);
        format = reader->format();
        // A file that states no rate is reported with the SampleRate option, the same fallback
        // that FileInput::begin uses to pace the replay.
        if (format.sampleRate <= 0.0) {
            format.sampleRate = changed.sampleRate;
        }
    }
    // Must come before report, which reads the path, direction, pace and buffer size from
    // settings.
    settings = changed;
    openedAtInit = std::move(reader);
    report(format, customProperties);
}

// The file that init opened, when open replays the same path: a file is opened once, so that
// one that can be read only once (a file another program replaces) is read whole.
std::unique_ptr<tovanrecording::RecordingReader> FileDevice::readerFor(const FileSettings& replay) {
    // This empties openedAtInit whether or not the path matches, so opening again gets a new
    // reader that starts at the beginning.
    std::unique_ptr<tovanrecording::RecordingReader> reader = std::move(openedAtInit);
    if (reader == nullptr || reader->path() != replay.path) {
        reader = tovanrecording::openRecording(replay.path);
    }
    return reader;
}

// Rate, channels and sample format come from format rather than settings, so a replay reports what
// its file holds and not what the options asked for.
void FileDevice::report(const tovanrecording::RecordingFormat& format,
                        tovanplugin::device::PropertyList& customProperties) const {
    customProperties.push_back(new PropertyRecord("DeviceName", "file"));
    customProperties.push_back(new PropertyRecord("Path", settings.path));
    customProperties.push_back(new PropertyRecord("Direction", settings.direction));
    customProperties.push_back(new PropertyRecord("Pace", settings.pace));
    customProperties.push_back(PropertyRecord::integer("BufferSize", settings.bufferSize));
    customProperties.push_back(new PropertyRecord(
        "SampleRate", tovandevkit::realText(format.sampleRate), tovandevkit::ValueType::REAL));
    customProperties.push_back(PropertyRecord::integer("Channels", format.channels));
    customProperties.push_back(
        new PropertyRecord("SampleFormat", tovanrecording::sampleFormatName(format.sampleFormat)));
}

void FileDevice::open(const tovanplugin::device::PropertyList& options) {
    const FileSettings changed = settings.withOptions(options);
    changed.requirePath();
    std::string what;
    if (changed.isReplay()) {
        input.begin(changed, readerFor(changed));
        output.begin(changed, nullptr);
        what = "Replaying '" + changed.path + "'";
    } else {
        // A replay that init opened is not wanted now; its reader is let go before the recording
        // is created, which may be at the same path.
        openedAtInit.reset();
        output.begin(changed,
                     tovanrecording::createRecording(changed.path, changed.recordingFormat()));
        // Without a reader the input counts as begun but not serving, so isDeviceDone is true at
        // once.
        input.begin(changed, nullptr);
        what = "Recording to '" + changed.path + "'";
    }
    // Kept only after both sides have begun, so an open that throws leaves the old settings. The
    // message below reads the new pace from here.
    settings = changed;
    opened = true;
    control.sendMessageEvent(new MessageRecord(
        "info", "tovan:file:opened",
        what + (settings.isFast() ? " as fast as the host goes." : " at its sample rate.")));
}

void FileDevice::close() {
    // A close without an open, or a second close, sends no events.
    if (!opened) {
        return;
    }
    opened = false;
    // Events are gathered while the sides end and sent last, so the host hears of them when both
    // sides have already finished.
    EventBatch events;
    const unsigned long long replayed = input.end();
    const unsigned long long recorded = output.end(events);
    events.add(PropertyRecord::integer("SamplesReplayed", replayed));
    events.add(PropertyRecord::integer("SamplesRecorded", recorded));
    events.sendTo(control);
}

// The device must have been made with new, and no member may be touched after this.
void FileDevice::term() { delete this; }

// Both sides are members of the device, so these pointers are not the caller's to delete and end
// with term.
tovanplugin::device::IDataSource* FileDevice::getDataSource() { return &input; }

tovanplugin::device::IDataSink* FileDevice::getDataSink() { return &output; }

} // namespace tovansamples
