#pragma once

namespace tovanstream {

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (on Windows Ctrl-C and Ctrl-Break) ask the run to stop:
// the run then closes and terms the channel and prints its summary. A second one ends the
// process at once, as usual.
class Interruption {
public:
    static void install();
    static bool requested();
    // What asked: "Ctrl-C", "SIGTERM", "SIGHUP" or "Ctrl-Break"; empty while nothing has.
    static const char* cause();
};

} // namespace tovanstream
