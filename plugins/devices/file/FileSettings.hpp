#pragma once

#include <tovandevkit/OptionTable.hpp>
#include <tovanplugin/device/PropertyList.hpp>
#include <tovanrecording/RecordingFormat.hpp>

#include <string>

namespace tovansamples {

// How the file device replays or records. Every member is the option of the same name, read at
// init or at open; its range, default and help are declared once, in options(), from which the
// device reads its options and its module describes them.
struct FileSettings {
    std::string path;
    std::string direction;
    std::string pace;
    unsigned long long bufferSize{};
    double sampleRate{};
    unsigned long long channels{};
    std::string sampleFormat;

    // The device's options, bound to these members.
    static const tovandevkit::OptionTable<FileSettings>& options();
    // Every option at its default.
    static FileSettings defaults() { return options().defaults(); }

    // These settings changed by the options, or an exception "tovan:file:unknownOption" /
    // "tovan:file:badOptionValue" with nothing changed.
    FileSettings withOptions(const tovanplugin::device::PropertyList& list) const {
        return options().read(*this, list);
    }
    // "tovan:file:missingPath" when no Path was given.
    void requirePath() const;
    bool isReplay() const { return direction == "in"; }
    bool isFast() const { return pace == "fast"; }
    // The format of a recording made with these settings.
    tovanrecording::RecordingFormat recordingFormat() const;
};

} // namespace tovansamples
