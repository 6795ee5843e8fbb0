#pragma once

#include "stream/ByteLink.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tovansamples::serial {

// How a serial port is set up. parity: "none", "even", "odd"; stopBits: "1", "2"; flowControl:
// "none", "rtscts" (hardware), "xonxoff" (software).
struct PortSettings {
    std::string path;
    unsigned long baud = 9600;
    unsigned int dataBits = 8;
    std::string parity = "none";
    std::string stopBits = "1";
    std::string flowControl = "none";
};

// An open serial port in raw mode (no echo, no line editing, no character translation) as a
// byte link that never waits. One source file per system implements it: SerialPortPosix.cpp
// through termios, SerialPortWindows.cpp through the Win32 communications API. Not thread-safe:
// its owner's lock guards it.
class SerialPort final : public stream::ByteLink {
public:
    // Opens and sets up the port. Throws bravok::BkException "tovan:serial:couldNotOpenPort"
    // when it cannot be opened and "tovan:serial:couldNotConfigurePort" when a setting is not
    // taken (a baud rate the system does not offer, for example).
    explicit SerialPort(const PortSettings& settings);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    stream::IoResult receive(void* into, std::size_t size) override;
    stream::IoResult send(const void* from, std::size_t size) override;
    std::string peerName() const override { return path; }
    // On Windows it sleeps the time given, without watching the port.
    void awaitInput(double seconds) override;
    // The settings that the port accepted without applying them, as the system reads them back
    // ("7 data bits", "even parity"): a pseudo-terminal, for one, always runs 8 bits, no parity.
    const std::vector<std::string>& settingsNotTaken() const { return notTaken; }

private:
    std::intptr_t handle;
    std::string path;
    std::vector<std::string> notTaken;
};

} // namespace tovansamples::serial
