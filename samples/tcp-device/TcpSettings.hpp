#pragma once

#include "stream/StreamSettings.hpp"

#include <tovanplugin/device/PropertyList.hpp>

#include <string>

namespace tovansamples {

// How the TCP device connects, read at init and at open, besides the stream options of
// stream::StreamSettings (Framing, SampleFormat, Endian, Channels, BufferSize, PollInterval):
//
// | option         | type  | range or choices | default   | help                                  |
// |----------------|-------|------------------|-----------|---------------------------------------|
// | Mode           | word  | connect, listen  | connect   | connect to Host:Port, or accept there |
// | Host           | text  | name or address  | 127.0.0.1 | the peer, or the address to listen on |
// | Port           | whole | 0 to 65535       | 0         | the port; listen: 0 takes a free one  |
// | Reconnect      | whole | 0 to 1000000     | 0         | tries, in all, after a lost link      |
// | ConnectTimeout | real  | 0.01 to 600      | 5         | seconds a connection may take         |
struct TcpSettings {
    std::string mode = "connect";
    std::string host = "127.0.0.1";
    unsigned long long port = 0;
    double connectTimeout = 5.0;
    stream::StreamSettings stream;

    // These settings changed by the options, or an exception "tovan:tcp:unknownOption",
    // "tovan:tcp:badOptionValue" or "tovan:tcp:unreadableOption" with nothing changed.
    TcpSettings withOptions(const tovanplugin::device::PropertyList& options) const;
    void report(tovanplugin::device::PropertyList& customProperties) const;
};

} // namespace tovansamples
