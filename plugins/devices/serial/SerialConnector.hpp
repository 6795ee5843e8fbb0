#pragma once

#include "serial/SerialPort.hpp"
#include "stream/LinkMaker.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tovansamples {

// The serial device's one link: the port opened in open, handed to the session at its first
// poll. A port that hangs up is not opened again. Guarded by the session's lock.
class SerialConnector final : public stream::LinkMaker {
public:
    // Opens the port; throws as SerialPort does.
    explicit SerialConnector(const serial::PortSettings& settings);

    Attempt poll() override;
    void retry() override {}
    void stop() override { port.reset(); }
    std::string target() const override { return path; }
    // The settings the port did not take (see SerialPort), as one phrase; "" when it took all.
    std::string settingsNotTaken() const;

private:
    std::unique_ptr<serial::SerialPort> port;
    std::string path;
    std::vector<std::string> notTaken;
};

} // namespace tovansamples
