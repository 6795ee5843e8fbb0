#pragma once

#include <mutex>
#include <string>

namespace tovanstream {

// The tool's standard error: event lines from any thread, and on a terminal a progress line that
// each update redraws in place, that each event line clears first. The lock keeps lines whole.
// The progress line must fit the terminal (progressWidth): one that wrapped would scroll.
class Console {
public:
    // showProgress: whether progress lines are drawn (only ever on a terminal). Where it is,
    // the terminal's width is read now and again after each change of its size (SIGWINCH).
    explicit Console(bool showProgress);

    bool drawsProgress() const { return showProgress; }

    // Whether standard error, or standard output, is a terminal.
    static bool isTerminal();
    static bool isOutputTerminal();

    void line(const std::string& text);
    void progress(const std::string& text);
    // Clears the progress line, if one is drawn.
    void endProgress();
    // After Ctrl-C: the terminal has echoed "^C" where the cursor was. Clears that line, so that
    // what follows starts at its beginning.
    void clearEchoedLine();
    // The columns a progress line may take: one fewer than the terminal's, since a line that
    // fills the last column wraps on some terminals; ProgressLine::WIDTH when it does not say.
    std::size_t progressWidth();

private:
    void clearProgress();

    std::mutex mutex;
    const bool showProgress;
    std::size_t drawnWidth = 0;
    std::size_t columns = 0; // the terminal's, 0 until read
};

} // namespace tovanstream
