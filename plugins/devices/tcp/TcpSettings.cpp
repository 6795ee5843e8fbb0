#include "TcpSettings.hpp"

#include <tovandevkit/PropertyRecord.hpp>

namespace tovansamples {

using tovandevkit::PropertyRecord;

const tovandevkit::OptionTable<TcpSettings>& TcpSettings::options() {
    static const auto table = [] {
        tovandevkit::OptionTable<TcpSettings> declared("tovan:tcp");
        declared
            .word("Mode", &TcpSettings::mode, {"connect", "listen"}, "connect",
                  "connect to Host:Port, or listen there and accept one peer")
            .text("Host", &TcpSettings::host, "127.0.0.1",
                  "the peer's name or address, or the address to listen on")
            .whole("Port", &TcpSettings::port, {0, 65535}, 0,
                   "the port; connecting needs one, listening on 0 takes a free one");
        stream::StreamSettings::declareOptions(declared);
        declared
            .whole("Reconnect", &TcpSettings::reconnect, {0, 1000000}, 0,
                   "further tries after a lost or refused connection (listening: further "
                   "peers); a connection that lasted 10 s gives them all back")
            .real("ConnectTimeout", &TcpSettings::connectTimeout, {0.01, 600.0}, 5.0,
                  "seconds a connection to each of the host's addresses may take to stand up");
        return declared;
    }();
    return table;
}

void TcpSettings::report(tovanplugin::device::PropertyList& customProperties) const {
    customProperties.push_back(new PropertyRecord("DeviceName", "tcp"));
    customProperties.push_back(new PropertyRecord("Mode", mode));
    customProperties.push_back(new PropertyRecord("Host", host));
    customProperties.push_back(PropertyRecord::integer("Port", port));
    customProperties.push_back(new PropertyRecord("Framing", framing));
    customProperties.push_back(new PropertyRecord("SampleFormat", sampleFormat));
    customProperties.push_back(new PropertyRecord("Endian", endian));
    customProperties.push_back(PropertyRecord::integer("Channels", channels));
    customProperties.push_back(PropertyRecord::integer("BufferSize", bufferSize));
    customProperties.push_back(PropertyRecord::integer("Reconnect", reconnect));
}

} // namespace tovansamples
