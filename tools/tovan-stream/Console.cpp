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
    clearProgress();
    std::fprintf(stderr, "%s", text.c_str());
    std::fflush(stderr);
    progressWidth = text.size();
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
