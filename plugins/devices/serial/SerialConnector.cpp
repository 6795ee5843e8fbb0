/*
 * Opens the serial port at construction and gives it away at the first poll.
 */
#include "SerialConnector.hpp"

namespace tovansamples {

// notTaken is read from port, so port must stay declared before it.
SerialConnector::SerialConnector(const serial::PortSettings& settings)
    : port(std::make_unique<serial::SerialPort>(settings)), path(settings.path),
      notTaken(port->settingsNotTaken()) {}

std::string SerialConnector::settingsNotTaken() const {
    std::string text;
    for (const std::string& setting : notTaken) {
        text += (text.empty() ? "" : ", ") + setting;
    }
    return text;
}

stream::LinkMaker::Attempt SerialConnector::poll() {
    Attempt attempt;
    if (port) {
        // The move leaves port null, so a later poll reports failure.
        attempt.link = std::move(port);
    } else {
        attempt.failed = true;
        attempt.reason = "the port was closed";
    }
    return attempt;
}

} // namespace tovansamples
