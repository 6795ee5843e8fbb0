/*
 * Ties each option's name to a member, with its default and its allowed words or range, in one
 * table, and derives from the stored values what the session works with. layout gives the shape of
 * a frame, and sequenceBytes the size of the number heading each datagram.
 */
#include "UdpSettings.hpp"

#include <tovandevkit/PropertyRecord.hpp>

namespace tovansamples {

using tovandevkit::PropertyRecord;

const tovandevkit::OptionTable<UdpSettings>& UdpSettings::options() {
    // Built on the first call and shared by all later ones; the language makes this initialization
    // happen once even when threads race.
    static const auto table =
        tovandevkit::OptionTable<UdpSettings>("tovan:udp")
            .text("Bind", &UdpSettings::bind, "127.0.0.1:0",
                  "host:port to receive on; port 0 takes a free one")
            .text("Peer", &UdpSettings::peer, "", "host:port to send to; empty: the last sender")
            .word("Sequence", &UdpSettings::sequence, {"none", "u32", "u64"}, "none",
                  "a number heading each datagram, counting up: lost ones become gaps")
            .word("SampleFormat", &UdpSettings::sampleFormat,
                  {"int16", "int32", "float32", "float64"}, "float32", "each sample")
            .word("Endian", &UdpSettings::endian, {"little", "big"}, "little",
                  "byte order of the samples (sequence numbers are big endian)")
            .whole("Channels", &UdpSettings::channels, {1, 1024}, 1, "interleaved samples a frame")
            .real("PollInterval", &UdpSettings::pollInterval, {0.0001, 1.0}, 0.005,
                  "seconds an idle poll waits for a datagram")
            .real("SampleRate", &UdpSettings::sampleRate, {0.0, 1.0e9}, 0.0,
                  "frames a second the peer sends, told in each buffer; 0: not known");
    return table;
}

void UdpSettings::report(tovanplugin::device::PropertyList& customProperties) const {
    customProperties.push_back(new PropertyRecord("DeviceName", "udp"));
    customProperties.push_back(new PropertyRecord("Bind", bind));
    customProperties.push_back(new PropertyRecord("Peer", peer));
    customProperties.push_back(new PropertyRecord("Sequence", sequence));
    customProperties.push_back(new PropertyRecord("SampleFormat", sampleFormat));
    customProperties.push_back(new PropertyRecord("Endian", endian));
    customProperties.push_back(PropertyRecord::integer("Channels", channels));
}

framing::SampleLayout UdpSettings::layout() const {
    framing::SampleLayout layout;
    // The words allowed for SampleFormat in the table must be ones that elementTypeOf knows, so
    // change both together.
    layout.type = framing::elementTypeOf(sampleFormat);
    layout.bigEndian = endian == "big";
    // The table's range of 1 to 1024 makes the cast lossless and keeps the frame size above zero,
    // which the session divides by.
    layout.channels = static_cast<unsigned int>(channels);
    return layout;
}

unsigned int UdpSettings::sequenceBytes() const {
    // Zero means no number at all: the session then makes no tracker and takes the payload from
    // the first byte.
    return sequence == "u32" ? 4 : sequence == "u64" ? 8 : 0;
}

} // namespace tovansamples
