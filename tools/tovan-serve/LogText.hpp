#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tovanserve {

// Text from outside (a client's device name, a device's error naming a client's value) as the
// server's log shows it: control characters and bytes outside printable ASCII as \xNN, a
// backslash as \\, and cut after most characters, saying how long it was. So no client can
// write a line of its own into the log, move the terminal's cursor, or fill the disk.
std::string logText(const std::string& text, std::size_t most = 200);

// Lets at most burst lines through, then one more per interval / burst; the lines held back
// are counted and said by the next line let through. The server thread alone uses it.
class LogLimit {
public:
    using Clock = std::chrono::steady_clock;

    LogLimit(unsigned int burst, std::chrono::milliseconds interval);

    // Whether a line may be written now. held: the lines not written since the last one that was.
    bool allow(Clock::time_point now, unsigned long long& held);

private:
    const double burst;
    const double perSecond;
    double tokens;
    Clock::time_point last;
    unsigned long long suppressed = 0;
};

} // namespace tovanserve
