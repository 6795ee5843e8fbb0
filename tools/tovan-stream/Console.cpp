#include "Console.hpp"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tovanstream {

Console::Console(bool showProgress) : showProgress(showProgress) {}

bool Console::isTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

void Console::line(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex);
    clearProgress();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void Console::progress(const std::string& text) {
    if (!showProgress) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex);
    // Over the line drawn before, blanking what is left of a longer one; the cursor stays on
    // the line, so the next one redraws it in place.
    const std::size_t blanks = progressWidth > text.size() ? progressWidth - text.size() : 0;
    std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(blanks), "");
    std::fflush(stderr);
    progressWidth = text.size() + blanks;
}

void Console::endProgress() {
    std::lock_guard<std::mutex> guard(mutex);
    clearProgress();
    std::fflush(stderr);
}

void Console::clearProgress() {
    if (progressWidth == 0) {
        return;
    }
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(progressWidth), "");
    progressWidth = 0;
}

} // namespace tovanstream
