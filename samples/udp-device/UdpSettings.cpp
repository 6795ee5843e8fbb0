/*
 * Applies options to a copy of the UDP settings, reports them as property records, and derives
 * from the option words what datagram code needs: the sample layout and the size of the sequence
 * number.
 */
#include "UdpSettings.hpp"

#include "TextOptions.hpp"

#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

namespace tovansamples {

using tovandevkit::PropertyRecord;

UdpSettings UdpSettings::withOptions(const tovanplugin::device::PropertyList& options) const {
    UdpSettings changed = *this;
    tovandevkit::OptionReader reader("tovan:udp");
    reader.word("Sequence", changed.sequence, {"none", "u32", "u64"})
        .word("SampleFormat", changed.sampleFormat, {"int16", "int32", "float32", "float64"})
        .word("Endian", changed.endian, {"little", "big"})
        .whole("Channels", changed.channels, 1, 1024)
        .real("PollInterval", changed.pollInterval, 0.0001, 1.0);
    // The two addresses are taken as plain text here, with no check of the host:port form in this
    // function. The reader's declarations must be complete before this read.
    TextOptions("tovan:udp")
        .text("Bind", changed.bind)
        .text("Peer", changed.peer)
        .read(options, reader);
    return changed;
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

// With "float32", "big" and 2 channels, the layout has the float32 element type, bigEndian true
// and channels 2. The channel option's limit of 1024 keeps the cast exact.
framing::SampleLayout UdpSettings::layout() const {
    framing::SampleLayout layout;
    layout.type = framing::elementTypeOf(sampleFormat);
    layout.bigEndian = endian == "big";
    layout.channels = static_cast<unsigned int>(channels);
    return layout;
}

unsigned int UdpSettings::sequenceBytes() const {
    // "u32" is 32 bits, so 4 bytes, and "u64" is 8; "none" falls through to 0.
    return sequence == "u32" ? 4 : sequence == "u64" ? 8 : 0;
}

} // namespace tovansamples
