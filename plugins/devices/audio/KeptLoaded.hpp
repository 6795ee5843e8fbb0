#pragma once

namespace tovansamples {

// Keeps this module, and the libraries it brought in (PortAudio, libjack, libasound), loaded for
// the rest of the process: a hold that is never given back (RTLD_NODELETE), so that the library's
// unload of the module at term leaves their code and state in place. PortAudio's host APIs do
// not survive an unload: libjack keeps process-wide state (and threads of its own) from its first
// client on, and a thread that BoundedRelease gave up on returns into this module's code.
void keepThisModuleLoaded();

} // namespace tovansamples
