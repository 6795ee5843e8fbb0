#pragma once

#include "FileInput.hpp"
#include "FileOutput.hpp"
#include "FileSettings.hpp"

#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/device/IDevice.hpp>
#include <tovanrecording/RecordingReader.hpp>

#include <memory>

namespace tovansamples {

// The file device: replays a recording as polled input, or records what the host writes as
// polled output, so that a host runs against recorded data instead of hardware. The recording's
// format follows the extension of Path (.wav, .flac, .csv, .raw with its .json sidecar; see
// tovanrecording/Recordings.hpp).
//
// Options, read at init and at open: Path (needed), Direction (in: replay, out: record), Pace
// (realtime, fast), BufferSize, and the SampleRate, Channels and SampleFormat of a recording made.
// Their ranges, defaults and help are declared once, in FileSettings::options(), and shown by
// tovan-stream --probe file.
//
// The side that Direction does not name serves nothing and is done once open. init checks the
// options and, for a replay, opens the file, which the first open then replays (a file is not
// opened twice); a path that is not a regular file (a FIFO, a device) is refused at once; it
// reports DeviceName, Path, Direction, Pace, BufferSize and the recording's SampleRate, Channels
// and SampleFormat as custom properties. A file that cannot be opened, read or created is a
// bravok::BkException "tovan:recording:..." from init or open; a failure during the stream is an
// error message event with that identifier, which ends the side. open sends a message
// "tovan:file:opened"; close finishes a recording and sends property events "SamplesReplayed" and
// "SamplesRecorded" and a message "tovan:file:recorded" (or the error that kept the recording from
// being completed). Opening again replays from the start, or replaces the recording. Threads as the
// signal device.
class FileDevice : public tovanplugin::device::IDevice {
public:
    explicit FileDevice(tovanplugin::channel::IControl& control);

    void init(const tovanplugin::device::PropertyList& options,
              tovanplugin::device::PropertyList& customProperties) override;
    void open(const tovanplugin::device::PropertyList& options) override;
    void close() override;
    void term() override;
    tovanplugin::device::IDataSource* getDataSource() override;
    tovanplugin::device::IDataSink* getDataSink() override;

private:
    ~FileDevice() override = default; // ended by term() only

    void report(const tovanrecording::RecordingFormat& format,
                tovanplugin::device::PropertyList& customProperties) const;
    std::unique_ptr<tovanrecording::RecordingReader> readerFor(const FileSettings& replay);

    tovanplugin::channel::IControl& control;
    FileSettings settings = FileSettings::defaults();
    FileInput input;
    FileOutput output;
    bool opened = false;
    // The replay that init opened, taken by the first open of the same path.
    std::unique_ptr<tovanrecording::RecordingReader> openedAtInit;
};

} // namespace tovansamples
