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
// sig_atomic_t. 0 while nothing asked, else the event plus one.
std::atomic<unsigned long> interruptedBy{0};

// Ctrl-C and Ctrl-Break both ask the run to stop; Ctrl-Break is the one that can be sent to a
// single process group. A second one is left to the default handler, which ends the process.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    unsigned long none = 0;
    return interruptedBy.compare_exchange_strong(none, event + 1) ? TRUE : FALSE;
}

#else

// The signal's number, 0 while none came.
volatile std::sig_atomic_t interruptedBy = 0;

const int STOPPING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onStopSignal(int signal) {
    if (interruptedBy == 0) {
        interruptedBy = signal;
    }
    // The next one ends the process.
    for (const int each : STOPPING_SIGNALS) {
        std::signal(each, SIG_DFL);
    }
}

#endif

} // namespace

#if defined(_WIN32)

void Interruption::install() {
    // A process started in a new process group ignores Ctrl-C until it asks for it again.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool Interruption::requested() { return interruptedBy.load() != 0; }

const char* Interruption::cause() {
    switch (interruptedBy.load()) {
    case 0:
        return "";
    case CTRL_C_EVENT + 1:
        return "Ctrl-C";
    default:
        return "Ctrl-Break";
    }
}

#else

void Interruption::install() {
    for (const int each : STOPPING_SIGNALS) {
        // A hang-up that was ignored (nohup) stays ignored. SIGINT is taken even when ignored:
        // a shell without job control starts its background commands so.
        if (std::signal(each, onStopSignal) == SIG_IGN && each == SIGHUP) {
            std::signal(each, SIG_IGN);
        }
    }
}

bool Interruption::requested() { return interruptedBy != 0; }

const char* Interruption::cause() {
    switch (interruptedBy) {
    case 0:
        return "";
    case SIGINT:
        return "Ctrl-C";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGHUP";
    }
}

#endif

} // namespace tovanstream
