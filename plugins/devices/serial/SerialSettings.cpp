/*
 * Declares the serial device's options in one table and passes the values read through it on in
 * three forms: property records, a serial::PortSettings and a line of text. The table binds each
 * option's name to a member, so reading options fills the members. The other methods only read
 * those members, so they can be called in any order.
 */
#include "SerialSettings.hpp"

#include <tovandevkit/PropertyRecord.hpp>

namespace tovansamples {

using tovandevkit::PropertyRecord;

const tovandevkit::OptionTable<SerialSettings>& SerialSettings::options() {
    // The lambda runs on the first call only, and C++ makes that initialization safe between
    // threads. It gives the table a name, which declareOptions needs to add to it.
    static const auto table = [] {
        tovandevkit::OptionTable<SerialSettings> declared("tovan:serial");
        declared
            .text("Port", &SerialSettings::portPath, "",
                  "the port to open, e.g. /dev/ttyUSB0 or COM3; open needs one")
            .whole("Baud", &SerialSettings::baud, {50, 4000000}, 9600,
                   "bits a second, one of the rates the system offers")
            .whole("DataBits", &SerialSettings::dataBits, {5, 8}, 8, "bits a character")
            .word("Parity", &SerialSettings::parity, {"none", "even", "odd"}, "none",
                  "the parity bit of each character")
            .word("StopBits", &SerialSettings::stopBits, {"1", "2"}, "1", "stop bits a character")
            .word("FlowControl", &SerialSettings::flowControl, {"none", "rtscts", "xonxoff"},
                  "none", "rtscts: hardware, xonxoff: software flow control (lines framing only)");
        // Puts the inherited stream options in the same table, so that a single read fills the
        // base's members too.
        stream::StreamSettings::declareOptions(declared);
        return declared;
    }();
    return table;
}

// Appends after whatever the list holds already. StopBits goes in as text, not as an integer,
// because it is a word option with the values "1" and "2".
void SerialSettings::report(tovanplugin::device::PropertyList& customProperties) const {
    customProperties.push_back(new PropertyRecord("DeviceName", "serial"));
    customProperties.push_back(new PropertyRecord("Port", portPath));
    customProperties.push_back(PropertyRecord::integer("Baud", baud));
    customProperties.push_back(PropertyRecord::integer("DataBits", dataBits));
    customProperties.push_back(new PropertyRecord("Parity", parity));
    customProperties.push_back(new PropertyRecord("StopBits", stopBits));
    customProperties.push_back(new PropertyRecord("FlowControl", flowControl));
    customProperties.push_back(new PropertyRecord("Framing", framing));
    customProperties.push_back(new PropertyRecord("SampleFormat", sampleFormat));
    customProperties.push_back(PropertyRecord::integer("Channels", channels));
}

serial::PortSettings SerialSettings::portSettings() const {
    serial::PortSettings port;
    port.path = portPath;
    // The table's ranges keep both casts from losing anything: baud is at most 4000000 and
    // dataBits at most 8.
    port.baud = static_cast<unsigned long>(baud);
    port.dataBits = static_cast<unsigned int>(dataBits);
    port.parity = parity;
    port.stopBits = stopBits;
    port.flowControl = flowControl;
    return port;
}

std::string SerialSettings::describePort() const {
    // With 115200, 8, "even", "2" and "none" this gives "115200 baud, 8 data bits, parity even, 2
    // stop bits, flow control none".
    return std::to_string(baud) + " baud, " + std::to_string(dataBits) + " data bits, parity " +
           parity + ", " + stopBits + (stopBits == "1" ? " stop bit" : " stop bits") +
           ", flow control " + flowControl;
}

} // namespace tovansamples
