#include "Interruption.hpp"

#include <csignal>

namespace tovanstream {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) {
    interrupted = 1;
    std::signal(SIGINT, SIG_DFL); // the next Ctrl-C ends the process
}

} // namespace

void Interruption::install() { std::signal(SIGINT, onInterrupt); }

bool Interruption::requested() { return interrupted != 0; }

} // namespace tovanstream
