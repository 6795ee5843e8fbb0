/*
 * Applies options to a copy of the TCP settings and lists the result as property records.
 * Connection options and stream options are declared on one reader and read together, so the
 * caller gets either a complete new set or an exception.
 */
#include "TcpSettings.hpp"

#include "TextOptions.hpp"

#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

namespace tovansamples {

using tovandevkit::PropertyRecord;

TcpSettings TcpSettings::withOptions(const tovanplugin::device::PropertyList& options) const {
    TcpSettings changed = *this;
    tovandevkit::OptionReader reader("tovan:tcp");
    // The stream settings declare their own options first, and the chain adds the connection's.
    // Reconnect is declared here although its value lives in the stream settings.
    changed.stream.bind(reader)
        .word("Mode", changed.mode, {"connect", "listen"})
        .whole("Port", changed.port, 0, 65535)
        .whole("Reconnect", changed.stream.reconnect, 0, 1000000)
        .real("ConnectTimeout", changed.connectTimeout, 0.01, 600.0);
    // Host is free text with no list of choices, so it is declared apart from the others; this
    // call then reads the list for both.
    TextOptions("tovan:tcp").text("Host", changed.host).read(options, reader);
    return changed;
}

void TcpSettings::report(tovanplugin::device::PropertyList& customProperties) const {
    customProperties.push_back(new PropertyRecord("DeviceName", "tcp"));
    customProperties.push_back(new PropertyRecord("Mode", mode));
    customProperties.push_back(new PropertyRecord("Host", host));
    customProperties.push_back(PropertyRecord::integer("Port", port));
    customProperties.push_back(new PropertyRecord("Framing", stream.framing));
    customProperties.push_back(new PropertyRecord("SampleFormat", stream.sampleFormat));
    customProperties.push_back(new PropertyRecord("Endian", stream.endian));
    customProperties.push_back(PropertyRecord::integer("Channels", stream.channels));
    customProperties.push_back(PropertyRecord::integer("BufferSize", stream.bufferSize));
    customProperties.push_back(PropertyRecord::integer("Reconnect", stream.reconnect));
}

} // namespace tovansamples
