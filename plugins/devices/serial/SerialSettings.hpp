#pragma once

#include "serial/SerialPort.hpp"
#include "stream/StreamSettings.hpp"

#include <tovandevkit/OptionTable.hpp>
#include <tovanplugin/device/PropertyList.hpp>

#include <string>

namespace tovansamples {

// The serial device's port options, and the stream options of stream::StreamSettings (Framing,
// SampleFormat, Endian, Channels, BufferSize, PollInterval, EndOfStreamWait, SampleRate), read at
// init and at open. Every
// option's range, default and help is declared once, in options(), from which the device reads
// its options and its module describes them.
struct SerialSettings : stream::StreamSettings {
    std::string portPath;
    unsigned long long baud{};
    unsigned long long dataBits{};
    std::string parity;
    std::string stopBits;
    std::string flowControl;

    // The device's options: Port, Baud, DataBits, Parity, StopBits, FlowControl, then the stream
    // options.
    static const tovandevkit::OptionTable<SerialSettings>& options();
    // Every option at its default.
    static SerialSettings defaults() { return options().defaults(); }

    // These settings changed by the options, or an exception "tovan:serial:unknownOption",
    // "tovan:serial:badOptionValue" or "tovan:serial:unreadableOption" with nothing changed.
    SerialSettings withOptions(const tovanplugin::device::PropertyList& list) const {
        return options().read(*this, list);
    }
    void report(tovanplugin::device::PropertyList& customProperties) const;
    // How the port is to be set up.
    serial::PortSettings portSettings() const;
    // "9600 baud, 8 data bits, parity none, 1 stop bit, flow control none"
    std::string describePort() const;
};

} // namespace tovansamples
