#pragma once

#include "framing/SampleLayout.hpp"

#include <tovandevkit/OptionTable.hpp>
#include <tovanplugin/device/PropertyList.hpp>

#include <string>

namespace tovansamples {

// The UDP device's options, read at init and at open. Every option's range, default and help is
// declared once, in options(), from which the device reads its options and its module describes
// them.
struct UdpSettings {
    std::string bind;
    std::string peer;
    std::string sequence;
    std::string sampleFormat;
    std::string endian;
    unsigned long long channels{};
    double pollInterval{};
    double sampleRate{}; // frames a second, as the peer says; 0: not known

    // The device's options: Bind, Peer, Sequence, SampleFormat, Endian, Channels, PollInterval,
    // SampleRate.
    static const tovandevkit::OptionTable<UdpSettings>& options();
    // Every option at its default.
    static UdpSettings defaults() { return options().defaults(); }

    // These settings changed by the options, or an exception "tovan:udp:unknownOption",
    // "tovan:udp:badOptionValue" or "tovan:udp:unreadableOption" with nothing changed.
    UdpSettings withOptions(const tovanplugin::device::PropertyList& list) const {
        return options().read(*this, list);
    }
    void report(tovanplugin::device::PropertyList& customProperties) const;
    framing::SampleLayout layout() const;
    // Bytes of the sequence number at the head of each datagram: 0, 4 or 8.
    unsigned int sequenceBytes() const;
};

} // namespace tovansamples
