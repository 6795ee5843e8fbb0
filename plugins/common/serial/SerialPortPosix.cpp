// Serial ports on POSIX systems through termios, opened non-blocking. A pseudo-terminal is a
// serial port like any other here, which is how the tests drive the device.
#include "serial/SerialPort.hpp"

#include <bravok/BkException.hpp>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tovansamples::serial {

namespace {

using stream::IoResult;

// Opens a terminal device, puts it in raw mode with the settings asked for, and moves bytes
// through it without waiting, except in awaitInput. The constructor hands the new descriptor to
// configure, which applies the mode in one call and has notTakenOf compare the result. Afterwards
// receive and send work on the stored handle, and failureOf sorts errno into "try later" and "link
// broken".
int fd(std::intptr_t handle) { return static_cast<int>(handle); }

// The speed_t constants are codes that need not equal the rate, so the rate is looked up, by exact
// match only: 9600 gives B9600, while 9601 returns false and leaves speed as it was.
bool speedOf(unsigned long baud, speed_t& speed) {
    static const std::pair<unsigned long, speed_t> speeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},
#ifdef B460800
        {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
        {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
    };
    for (const auto& entry : speeds) {
        if (entry.first == baud) {
            speed = entry.second;
            return true;
        }
    }
    return false;
}

tcflag_t sizeOf(unsigned int dataBits) {
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

[[noreturn]] void fail(const char* identifier, const std::string& message) {
    throw bravok::BkException(identifier, message.c_str());
}

// What of settings the port did not take, read back from it.
std::vector<std::string> notTakenOf(int descriptor, const PortSettings& settings, speed_t speed,
                                    const termios& asked) {
    termios now{};
    // The port is already set up at this point, so a failed read-back is reported rather than
    // thrown.
    if (tcgetattr(descriptor, &now) != 0) {
        return {"any setting (they cannot be read back)"};
    }
    std::vector<std::string> missing;
    if (cfgetospeed(&now) != speed) {
        missing.push_back(std::to_string(settings.baud) + " baud");
    }
    if ((now.c_cflag & CSIZE) != (asked.c_cflag & CSIZE)) {
        missing.push_back(std::to_string(settings.dataBits) + " data bits");
    }
    if ((now.c_cflag & (PARENB | PARODD)) != (asked.c_cflag & (PARENB | PARODD))) {
        missing.push_back(settings.parity + " parity");
    }
    if ((now.c_cflag & CSTOPB) != (asked.c_cflag & CSTOPB)) {
        missing.push_back(settings.stopBits + " stop bits");
    }
    if ((now.c_cflag & CRTSCTS) != (asked.c_cflag & CRTSCTS) ||
        (now.c_iflag & (IXON | IXOFF)) != (asked.c_iflag & (IXON | IXOFF))) {
        missing.push_back("flow control " + settings.flowControl);
    }
    return missing;
}

// Starts from the port's present mode, so that flags not touched here keep their values. When it
// throws, the descriptor stays open for the constructor to close.
std::vector<std::string> configure(int descriptor, const PortSettings& settings) {
    const std::string where = "The serial port '" + settings.path + "' ";
    termios mode{};
    if (tcgetattr(descriptor, &mode) != 0) {
        fail("tovan:serial:couldNotConfigurePort",
             where + "is not a terminal: " + std::strerror(errno) + ".");
    }
    speed_t speed = B9600;
    if (!speedOf(settings.baud, speed)) {
        fail("tovan:serial:couldNotConfigurePort",
             where + "cannot run at " + std::to_string(settings.baud) + " baud on this system.");
    }
    // Must come before the settings below: it selects 8 data bits without parity and would undo
    // them.
    cfmakeraw(&mode);
    cfsetispeed(&mode, speed);
    cfsetospeed(&mode, speed);
    // The size field is cleared before it is set, as its values share bits: on Linux, CS7 or'ed
    // into the CS8 that cfmakeraw left would still be CS8.
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    mode.c_cflag |= sizeOf(settings.dataBits) | CLOCAL | CREAD;
    if (settings.parity != "none") {
        mode.c_cflag |= PARENB | (settings.parity == "odd" ? PARODD : 0);
    }
    if (settings.stopBits == "2") {
        mode.c_cflag |= CSTOPB;
    }
    // With these off, the bytes 0x11 and 0x13 arrive as data; under "xonxoff" the driver takes
    // them as start and stop signals.
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (settings.flowControl == "rtscts") {
        mode.c_cflag |= CRTSCTS;
    } else if (settings.flowControl == "xonxoff") {
        mode.c_iflag |= IXON | IXOFF;
    }
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(descriptor, TCSANOW, &mode) != 0) {
        fail("tovan:serial:couldNotConfigurePort",
             where + "refused its settings: " + std::strerror(errno) + ".");
    }
    // tcsetattr succeeds when it applied any of the settings: see which ones it did not.
    return notTakenOf(descriptor, settings, speed, mode);
}

// wouldBlock leaves the link standing for another attempt, while broken makes the session drop it.
// An interrupted call moved nothing, so it counts as the former.
IoResult failureOf(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        return IoResult::wouldBlock();
    }
    return IoResult::broken(error == EIO ? "the port hung up" : std::strerror(error));
}

} // namespace

SerialPort::SerialPort(const PortSettings& settings) : handle(-1), path(settings.path) {
    // O_NONBLOCK keeps open from waiting for a carrier, and later writes from waiting for room;
    // O_NOCTTY keeps the port from becoming the process's controlling terminal.
    const int descriptor =
        ::open(settings.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        fail("tovan:serial:couldNotOpenPort", "The serial port '" + settings.path +
                                                  "' could not be opened: " + std::strerror(errno) +
                                                  ".");
    }
    // The destructor does not run for an object whose constructor throws, so the descriptor is
    // closed here.
    try {
        notTaken = configure(descriptor, settings);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    handle = descriptor;
}

SerialPort::~SerialPort() { ::close(fd(handle)); }

// With VMIN and VTIME 0 a read of an idle port returns 0, as does one of a port that hung up:
// poll tells them apart.
IoResult SerialPort::receive(void* into, std::size_t size) {
    pollfd look{fd(handle), POLLIN, 0};
    if (::poll(&look, 1, 0) < 0) {
        return failureOf(errno);
    }
    if ((look.revents & POLLIN) == 0) {
        if ((look.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return IoResult::broken("the port hung up");
        }
        return IoResult::wouldBlock();
    }
    // Reached with POLLHUP set too, as long as POLLIN is: the last bytes before a hang-up are
    // delivered before the link is reported broken.
    const ssize_t got = ::read(fd(handle), into, size);
    if (got > 0) {
        return IoResult::moved(static_cast<std::size_t>(got));
    }
    if (got == 0) {
        return (look.revents & POLLHUP) != 0 ? IoResult::broken("the port hung up")
                                             : IoResult::wouldBlock();
    }
    return failureOf(errno);
}

// Rounds to whole milliseconds: 0.0126 s gives 13.1, cut to 13. The result of poll is not needed,
// as the next receive finds out what happened.
void SerialPort::awaitInput(double seconds) {
    pollfd look{fd(handle), POLLIN, 0};
    ::poll(&look, 1, static_cast<int>(seconds * 1000.0 + 0.5));
}

// May take only a part: of 100 bytes with room for 40 it returns moved(40), and flushOutput goes
// on from there.
IoResult SerialPort::send(const void* from, std::size_t size) {
    const ssize_t sent = ::write(fd(handle), from, size);
    return sent >= 0 ? IoResult::moved(static_cast<std::size_t>(sent)) : failureOf(errno);
}

} // namespace tovansamples::serial
