// Serial ports on Windows through the Win32 communications API. Reads return at once with what
// has arrived; a write waits at most one millisecond and reports what went out.
#include "serial/SerialPort.hpp"

#include <bravok/BkException.hpp>

#include <windows.h>

namespace tovansamples::serial {

namespace {

using stream::IoResult;

// Opens a COM port for exclusive, synchronous use and moves bytes through it in calls that the
// port's timeouts keep short. The constructor opens the handle; configure writes the line
// settings, then the timeouts, and reads the settings back for settingsNotTaken. receive and send
// depend on those timeouts: without them ReadFile and WriteFile could wait while the session's
// lock is held.
HANDLE port(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string errorText(DWORD error) {
    char text[256] = "";
    // Inserts are ignored because no arguments are given for them. length is 0 when no text is
    // found, and the error number is shown instead.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    // Callers add their own full stop: "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(error) : message;
}

[[noreturn]] void fail(const char* identifier, const std::string& message) {
    throw bravok::BkException(identifier, message.c_str());
}

// What of settings the port did not take, read back from it.
std::vector<std::string> notTakenOf(HANDLE handle, const PortSettings& settings, const DCB& asked) {
    DCB now{};
    now.DCBlength = sizeof now;
    if (!GetCommState(handle, &now)) {
        return {"any setting (they cannot be read back)"};
    }
    std::vector<std::string> missing;
    if (now.BaudRate != asked.BaudRate) {
        missing.push_back(std::to_string(settings.baud) + " baud");
    }
    if (now.ByteSize != asked.ByteSize) {
        missing.push_back(std::to_string(settings.dataBits) + " data bits");
    }
    if (now.Parity != asked.Parity) {
        missing.push_back(settings.parity + " parity");
    }
    if (now.StopBits != asked.StopBits) {
        missing.push_back(settings.stopBits + " stop bits");
    }
    if (now.fOutxCtsFlow != asked.fOutxCtsFlow || now.fOutX != asked.fOutX) {
        missing.push_back("flow control " + settings.flowControl);
    }
    return missing;
}

std::vector<std::string> configure(HANDLE handle, const PortSettings& settings) {
    const std::string where = "The serial port '" + settings.path + "' ";
    DCB control{};
    control.DCBlength = sizeof control;
    if (!GetCommState(handle, &control)) {
        fail("tovan:serial:couldNotConfigurePort",
             where + "gave no settings: " + errorText(GetLastError()) + ".");
    }
    control.BaudRate = static_cast<DWORD>(settings.baud);
    control.ByteSize = static_cast<BYTE>(settings.dataBits);
    control.fBinary = TRUE;
    control.fParity = settings.parity != "none";
    control.Parity = settings.parity == "even"  ? EVENPARITY
                     : settings.parity == "odd" ? ODDPARITY
                                                : NOPARITY;
    control.StopBits = settings.stopBits == "2" ? TWOSTOPBITS : ONESTOPBIT;
    const bool hardware = settings.flowControl == "rtscts";
    const bool software = settings.flowControl == "xonxoff";
    // With hardware flow control CTS holds back the output, and the driver lowers RTS as its input
    // buffer fills; otherwise RTS stays raised.
    control.fOutxCtsFlow = hardware;
    control.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    // DSR is ignored in both directions, so a device that does not drive it can still send and
    // receive.
    control.fOutxDsrFlow = FALSE;
    control.fDtrControl = DTR_CONTROL_ENABLE;
    control.fDsrSensitivity = FALSE;
    control.fOutX = software;
    control.fInX = software;
    control.fNull = FALSE;
    // If set, one line error would stop all reads and writes until ClearCommError is called, which
    // this class never does.
    control.fAbortOnError = FALSE;
    if (!SetCommState(handle, &control)) {
        fail("tovan:serial:couldNotConfigurePort",
             where + "refused its settings: " + errorText(GetLastError()) + ".");
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD; // with both totals 0: return at once
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    // The limit of a write is 0 x bytes + 1 = 1 ms, whatever its size. Both values at 0 would mean
    // no limit, and a peer that holds the output back by flow control would block the call.
    timeouts.WriteTotalTimeoutConstant = 1;
    if (!SetCommTimeouts(handle, &timeouts)) {
        fail("tovan:serial:couldNotConfigurePort",
             where + "refused its timeouts: " + errorText(GetLastError()) + ".");
    }
    return notTakenOf(handle, settings, control);
}

} // namespace

SerialPort::SerialPort(const PortSettings& settings) : handle(0), path(settings.path) {
    // "COM3" becomes "\\.\COM3", the form that port numbers from 10 up need; a path that already
    // has the prefix is kept.
    const std::string name =
        settings.path.rfind("\\\\.\\", 0) == 0 ? settings.path : "\\\\.\\" + settings.path;
    // Share mode 0 makes this fail while another handle to the port is open. Without the
    // overlapped flag, ReadFile and WriteFile can be called with no OVERLAPPED structure.
    const HANDLE opened = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        fail("tovan:serial:couldNotOpenPort",
             "The serial port '" + settings.path +
                 "' could not be opened: " + errorText(GetLastError()) + ".");
    }
    // The destructor does not run when the constructor throws, so the handle is closed here.
    try {
        notTaken = configure(opened, settings);
    } catch (...) {
        CloseHandle(opened);
        throw;
    }
    handle = reinterpret_cast<std::intptr_t>(opened);
}

SerialPort::~SerialPort() { CloseHandle(port(handle)); }

IoResult SerialPort::receive(void* into, std::size_t size) {
    DWORD got = 0;
    // A DWORD has 32 bits: without this limit a size of 4 GiB would be cut to 0.
    const DWORD wanted = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
    if (!ReadFile(port(handle), into, wanted, &got, nullptr)) {
        return IoResult::broken(errorText(GetLastError()));
    }
    return got > 0 ? IoResult::moved(got) : IoResult::wouldBlock();
}

// The port is not waited on: the time is slept, and what arrived meanwhile is read after it.
void SerialPort::awaitInput(double seconds) { Sleep(static_cast<DWORD>(seconds * 1000.0 + 0.5)); }

IoResult SerialPort::send(const void* from, std::size_t size) {
    DWORD sent = 0;
    const DWORD wanted = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
    if (!WriteFile(port(handle), from, wanted, &sent, nullptr)) {
        const DWORD error = GetLastError();
        // A timeout is no failure of the link: the part that went out is still reported below.
        if (error != ERROR_TIMEOUT) {
            return IoResult::broken(errorText(error));
        }
    }
    // Zero bytes must not be reported as moved: flushOutput repeats after MOVED and would spin
    // instead of returning.
    return sent > 0 ? IoResult::moved(sent) : IoResult::wouldBlock();
}

} // namespace tovansamples::serial
