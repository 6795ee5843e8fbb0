/*
 * Applies options to a copy of the serial settings, lists the resulting values as property records
 * and words the port's part as text. Stream and port options share one reader, and the copy is
 * returned only once everything has been read.
 */
#include "SerialSettings.hpp"

#include "TextOptions.hpp"

#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>

namespace tovansamples {

using tovandevkit::PropertyRecord;

SerialSettings SerialSettings::withOptions(const tovanplugin::device::PropertyList& options) const {
    SerialSettings changed = *this;
    // The reader gets unsigned long long variables for whole numbers, and the port's fields have
    // other types, so these two go through locals. They start from the current values, which an
    // absent option leaves in place.
    unsigned long long baud = changed.port.baud;
    unsigned long long dataBits = changed.port.dataBits;
    tovandevkit::OptionReader reader("tovan:serial");
    changed.stream.bind(reader)
        .whole("Baud", baud, 50, 4000000)
        .whole("DataBits", dataBits, 5, 8)
        .word("Parity", changed.port.parity, {"none", "even", "odd"})
        .word("StopBits", changed.port.stopBits, {"1", "2"})
        .word("FlowControl", changed.port.flowControl, {"none", "rtscts", "xonxoff"});
    // Only this call receives the option list; the copies back into the port must come after it.
    TextOptions("tovan:serial").text("Port", changed.port.path).read(options, reader);
    // The ranges above cap baud at 4000000 and dataBits at 8, so neither cast loses anything.
    changed.port.baud = static_cast<unsigned long>(baud);
    changed.port.dataBits = static_cast<unsigned int>(dataBits);
    return changed;
}

void SerialSettings::report(tovanplugin::device::PropertyList& customProperties) const {
    customProperties.push_back(new PropertyRecord("DeviceName", "serial"));
    customProperties.push_back(new PropertyRecord("Port", port.path));
    customProperties.push_back(PropertyRecord::integer("Baud", port.baud));
    customProperties.push_back(PropertyRecord::integer("DataBits", port.dataBits));
    customProperties.push_back(new PropertyRecord("Parity", port.parity));
    customProperties.push_back(new PropertyRecord("StopBits", port.stopBits));
    customProperties.push_back(new PropertyRecord("FlowControl", port.flowControl));
    customProperties.push_back(new PropertyRecord("Framing", stream.framing));
    customProperties.push_back(new PropertyRecord("SampleFormat", stream.sampleFormat));
    customProperties.push_back(PropertyRecord::integer("Channels", stream.channels));
}

std::string SerialSettings::describe() const {
    return std::to_string(port.baud) + " baud, " + std::to_string(port.dataBits) +
           " data bits, parity " + port.parity + ", " + port.stopBits +
           (port.stopBits == "1" ? " stop bit" : " stop bits") + ", flow control " +
           port.flowControl;
}

} // namespace tovansamples
