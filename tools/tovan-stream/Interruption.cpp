#include "Interruption.hpp"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#else
#include <csignal>
#endif

namespace tovanstream {

namespace {

#if defined(_WIN32)

// The console runs the handler on a thread of its own, hence an atomic rather than a
// sig_atomic_t.
std::atomic<bool> interrupted{false};

// Ctrl-C and Ctrl-Break both ask the run to stop; Ctrl-Break is the one that can be sent to a
// single process group. A second one is left to the default handler, which ends the process.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    return interrupted.exchange(true) ? FALSE : TRUE;
}

#else

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) {
    interrupted = 1;
    std::signal(SIGINT, SIG_DFL); // the next Ctrl-C ends the process
}

#endif

} // namespace

#if defined(_WIN32)

void Interruption::install() {
    // A process started in a new process group ignores Ctrl-C until it asks for it again.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool Interruption::requested() { return interrupted.load(); }

#else

void Interruption::install() { std::signal(SIGINT, onInterrupt); }

bool Interruption::requested() { return interrupted != 0; }

#endif

} // namespace tovanstream
