#include "Console.hpp"

#include "ProgressLine.hpp"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tovanstream {

namespace {

#if !defined(_WIN32)
// Set by SIGWINCH; the run's thread reads the new size at its next progress line.
volatile std::sig_atomic_t resized = 0;

extern "C" void onResize(int) { resized = 1; }

void watchTheSize() {
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}
#endif

// The terminal's columns, 0 when it does not say.
std::size_t terminalColumns() {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
#endif
}

} // namespace

Console::Console(bool showProgress) : showProgress(showProgress) {
#if !defined(_WIN32)
    if (showProgress) {
        watchTheSize();
    }
#endif
}

bool Console::isTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

bool Console::isOutputTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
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
#if defined(_WIN32)
    // Over the line drawn before, blanking what is left of a longer one; the cursor stays on
    // the line, so the next one redraws it in place.
    const std::size_t blanks = drawnWidth > text.size() ? drawnWidth - text.size() : 0;
    std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(blanks), "");
    drawnWidth = text.size() + blanks;
#else
    // Erased to the end of the line rather than blanked: blanks to the width of a line drawn
    // before the terminal narrowed would wrap.
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    drawnWidth = text.size() + 1;
#endif
    std::fflush(stderr);
}

void Console::endProgress() {
    std::lock_guard<std::mutex> guard(mutex);
    clearProgress();
    std::fflush(stderr);
}

void Console::clearEchoedLine() {
    if (!showProgress) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex);
#if defined(_WIN32)
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(ProgressLine::WIDTH), "");
#else
    std::fprintf(stderr, "\r\x1b[K");
#endif
    drawnWidth = 0;
    std::fflush(stderr);
}

std::size_t Console::progressWidth() {
    std::lock_guard<std::mutex> guard(mutex);
#if defined(_WIN32)
    columns = terminalColumns(); // no signal tells a change: asked each time
#else
    if (columns == 0 || resized != 0) {
        resized = 0;
        columns = terminalColumns();
    }
#endif
    return columns == 0 ? ProgressLine::WIDTH : columns - 1;
}

void Console::clearProgress() {
    if (drawnWidth == 0) {
        return;
    }
#if defined(_WIN32)
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawnWidth), "");
#else
    std::fprintf(stderr, "\r\x1b[K");
#endif
    drawnWidth = 0;
}

} // namespace tovanstream
