#pragma once

#include "framing/SampleLayout.hpp"

#include <tovanplugin/device/PropertyList.hpp>

#include <string>

namespace tovansamples {

// The UDP device's options, read at init and at open:
//
// | option       | type  | range or choices               | default     | help                   |
// |--------------|-------|--------------------------------|-------------|------------------------|
// | Bind         | text  | host:port                      | 127.0.0.1:0 | receive here; 0: any   |
// | Peer         | text  | host:port or empty             |             | empty: the last sender |
// | Sequence     | word  | none, u32, u64                 | none        | number heading each    |
// | SampleFormat | word  | int16, int32, float32, float64 | float32     | each sample            |
// | Endian       | word  | little, big                    | little      | byte order             |
// | Channels     | whole | 1 to 1024                      | 1           | samples a frame        |
// | PollInterval | real  | 0.0001 to 1                    | 0.005       | seconds an idle poll   |
struct UdpSettings {
    std::string bind = "127.0.0.1:0";
    std::string peer;
    std::string sequence = "none";
    std::string sampleFormat = "float32";
    std::string endian = "little";
    unsigned long long channels = 1;
    double pollInterval = 0.005;

    // These settings changed by the options, or an exception "tovan:udp:unknownOption",
    // "tovan:udp:badOptionValue" or "tovan:udp:unreadableOption" with nothing changed.
    UdpSettings withOptions(const tovanplugin::device::PropertyList& options) const;
    void report(tovanplugin::device::PropertyList& customProperties) const;
    framing::SampleLayout layout() const;
    // Bytes of the sequence number at the head of each datagram: 0, 4 or 8.
    unsigned int sequenceBytes() const;
};

} // namespace tovansamples
