/*
 * Turns untrusted text into one printable log line and limits how often such lines are written,
 * with a token bucket that counts what it holds back.
 */
#include "LogText.hpp"

#include <cstdio>

namespace tovanserve {

std::string logText(const std::string& text, std::size_t most) {
    std::string shown;
    std::size_t taken = 0;
    // The limit counts input bytes, not output: 200 control bytes become 800 characters, as a
    // newline is shown as \x0a.
    for (; taken < text.size() && taken < most; ++taken) {
        const unsigned char c = static_cast<unsigned char>(text[taken]);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            shown += escaped;
        } else {
            shown.push_back(static_cast<char>(c));
        }
    }
    if (taken < text.size()) {
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return shown;
}

LogLimit::LogLimit(unsigned int burst, std::chrono::milliseconds interval)
    : burst(burst), perSecond(burst / std::chrono::duration<double>(interval).count()),
      tokens(burst), last(Clock::now()) {}

// With a burst of 20 per 1000 ms, perSecond is 20, so an empty bucket regains one token in 50 ms.
// Tokens never exceed burst, however long the pause. held is set only when true is returned.
bool LogLimit::allow(Clock::time_point now, unsigned long long& held) {
    tokens += std::chrono::duration<double>(now - last).count() * perSecond;
    tokens = tokens > burst ? burst : tokens;
    last = now;
    if (tokens < 1.0) {
        ++suppressed;
        return false;
    }
    tokens -= 1.0;
    held = suppressed;
    suppressed = 0;
    return true;
}

} // namespace tovanserve
