#pragma once

namespace tovanstream {

// Ctrl-C (SIGINT; on Windows also Ctrl-Break) asks the run to stop: the run then closes and terms
// the channel and prints its summary. A second one ends the process at once, as usual.
class Interruption {
public:
    static void install();
    static bool requested();
};

} // namespace tovanstream
