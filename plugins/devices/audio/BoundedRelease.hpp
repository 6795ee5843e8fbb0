#pragma once

#include <functional>

namespace tovansamples {

// Lets go of PortAudio objects on a thread of its own, and waits for it a bounded time: PortAudio
// waits without end for an audio server that was stopped or went away (its JACK host API waits
// for the server's process cycle to acknowledge a stop), and close and term must return all the
// same. work holds what it lets go of (shared holds of the stream and of the library), so that
// those stay alive for as long as the thread runs. A thread that does not finish in time is left
// to finish by itself, should the server come back (it returns into this module's code, which
// stays loaded: see KeptLoaded.hpp).
class BoundedRelease {
public:
    // True when work finished within seconds.
    static bool run(std::function<void()> work, double seconds);
};

} // namespace tovansamples
