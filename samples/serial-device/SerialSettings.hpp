#pragma once

#include "serial/SerialPort.hpp"
#include "stream/StreamSettings.hpp"

#include <tovanplugin/device/PropertyList.hpp>

namespace tovansamples {

// The serial device's port options, read at init and at open, besides the stream options of
// stream::StreamSettings (Framing, SampleFormat, Endian, Channels, BufferSize, PollInterval):
//
// | option      | type  | range or choices      | default | help                              |
// |-------------|-------|-----------------------|---------|-----------------------------------|
// | Port        | text  | a device path, COMn   |         | the port: /dev/ttyUSB0, COM3      |
// | Baud        | whole | 50 to 4000000         | 9600    | bits a second; the system's rates |
// | DataBits    | whole | 5 to 8                | 8       | bits a character                  |
// | Parity      | word  | none, even, odd       | none    | the parity bit                    |
// | StopBits    | word  | 1, 2                  | 1       | stop bits a character             |
// | FlowControl | word  | none, rtscts, xonxoff | none    | hardware or software flow control |
struct SerialSettings {
    serial::PortSettings port;
    stream::StreamSettings stream;

    // These settings changed by the options, or an exception "tovan:serial:unknownOption",
    // "tovan:serial:badOptionValue" or "tovan:serial:unreadableOption" with nothing changed.
    SerialSettings withOptions(const tovanplugin::device::PropertyList& options) const;
    void report(tovanplugin::device::PropertyList& customProperties) const;
    // "9600 baud, 8 data bits, parity none, 1 stop bit, flow control none"
    std::string describe() const;
};

} // namespace tovansamples
