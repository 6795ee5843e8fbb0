#pragma once

#include "stream/StreamSettings.hpp"

#include <tovandevkit/OptionTable.hpp>
#include <tovanplugin/device/PropertyList.hpp>

#include <string>

namespace tovansamples {

// How the TCP device connects, and the stream options of stream::StreamSettings (Framing,
// SampleFormat, Endian, Channels, BufferSize, PollInterval, EndOfStreamWait, SampleRate), read at
// init and at open. Every
// option's range, default and help is declared once, in options(), from which the device reads
// its options and its module describes them.
struct TcpSettings : stream::StreamSettings {
    std::string mode;
    std::string host;
    unsigned long long port{};
    double connectTimeout{};

    // The device's options: Mode, Host, Port, the stream options, Reconnect, ConnectTimeout.
    static const tovandevkit::OptionTable<TcpSettings>& options();
    // Every option at its default.
    static TcpSettings defaults() { return options().defaults(); }

    // These settings changed by the options, or an exception "tovan:tcp:unknownOption",
    // "tovan:tcp:badOptionValue" or "tovan:tcp:unreadableOption" with nothing changed.
    TcpSettings withOptions(const tovanplugin::device::PropertyList& list) const {
        return options().read(*this, list);
    }
    void report(tovanplugin::device::PropertyList& customProperties) const;
};

} // namespace tovansamples
