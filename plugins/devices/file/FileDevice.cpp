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
    const FileSettings changed = settings.withOptions(options);
    changed.requirePath();
    tovanrecording::RecordingFormat format = changed.recordingFormat();
    if (changed.isReplay()) {
        format = tovanrecording::openRecording(changed.path)->format();
        if (format.sampleRate <= 0.0) {
            format.sampleRate = changed.sampleRate;
        }
    }
    settings = changed;
    report(format, customProperties);
}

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
        input.begin(changed, tovanrecording::openRecording(changed.path));
        output.begin(changed, nullptr);
        what = "Replaying '" + changed.path + "'";
    } else {
        output.begin(changed,
                     tovanrecording::createRecording(changed.path, changed.recordingFormat()));
        input.begin(changed, nullptr);
        what = "Recording to '" + changed.path + "'";
    }
    settings = changed;
    opened = true;
    control.sendMessageEvent(new MessageRecord(
        "info", "tovan:file:opened",
        what + (settings.isFast() ? " as fast as the host goes." : " at its sample rate.")));
}

void FileDevice::close() {
    if (!opened) {
        return;
    }
    opened = false;
    EventBatch events;
    const unsigned long long replayed = input.end();
    const unsigned long long recorded = output.end(events);
    events.add(PropertyRecord::integer("SamplesReplayed", replayed));
    events.add(PropertyRecord::integer("SamplesRecorded", recorded));
    events.sendTo(control);
}

void FileDevice::term() { delete this; }

tovanplugin::device::IDataSource* FileDevice::getDataSource() { return &input; }

tovanplugin::device::IDataSink* FileDevice::getDataSink() { return &output; }

} // namespace tovansamples
