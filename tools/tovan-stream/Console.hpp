#pragma once

#include <mutex>
#include <string>

namespace tovanstream {

// The tool's standard error: event lines from any thread, and on a terminal a progress line that
// each update redraws in place (it must fit the terminal's width: see ProgressLine), that each
// event line clears first. The lock keeps lines whole.
class Console {
public:
    // showProgress: whether progress lines are drawn (only ever on a terminal).
    explicit Console(bool showProgress);

    // Whether standard error is a terminal.
    static bool isTerminal();

    void line(const std::string& text);
    void progress(const std::string& text);
    // Clears the progress line, if one is drawn.
    void endProgress();

private:
    void clearProgress();

    std::mutex mutex;
    const bool showProgress;
    std::size_t progressWidth = 0;
};

} // namespace tovanstream
