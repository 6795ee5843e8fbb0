#pragma once

#include <portaudio.h>

#include <string>

namespace tovansamples {

// One hold on PortAudio: Pa_Initialize in the constructor, Pa_Terminate in the destructor.
// PortAudio counts its holds, but neither call may run on two threads at once: every hold of the
// process is taken and given back under one lock. The first hold keeps this module loaded for
// good (KeptLoaded.hpp). Throws bravok::BkException
// "tovan:audio:noPortAudio" when PortAudio does not start.
class PortAudioLibrary {
public:
    PortAudioLibrary();
    ~PortAudioLibrary();
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;

    // Throws bravok::BkException of identifier with "PortAudio could not <what>: <its text>."
    // when error is not paNoError.
    static void check(PaError error, const char* identifier, const std::string& what);
};

} // namespace tovansamples
