/*
 * Hands the port made in the constructor to the first poll() as its link; a later poll() reports
 * failure, because the move left the pointer null.
 */
#include "SerialConnector.hpp"

namespace tovansamples {

SerialConnector::SerialConnector(const serial::PortSettings& settings)
    : port(std::make_unique<serial::SerialPort>(settings)), path(settings.path) {}

stream::LinkMaker::Attempt SerialConnector::poll() {
    Attempt attempt;
    if (port) {
        attempt.link = std::move(port);
    } else {
        attempt.failed = true;
        attempt.reason = "the port was closed";
    }
    return attempt;
}

} // namespace tovansamples
