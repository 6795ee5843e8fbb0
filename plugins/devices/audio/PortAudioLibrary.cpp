/*
 * Takes and gives back holds on PortAudio under one process-wide lock, and turns PortAudio's error
 * codes into exceptions.
 */
#include "PortAudioLibrary.hpp"

#include "KeptLoaded.hpp"

#include <bravok/BkException.hpp>

#include <mutex>

namespace tovansamples {

namespace {

// A function-local static is built on first use, so a hold taken during static initialisation
// still finds the lock ready.
std::mutex& holdsLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

PortAudioLibrary::PortAudioLibrary() {
    keepThisModuleLoaded();
    std::lock_guard<std::mutex> guard(holdsLock());
    // A throw here leaves the constructor, so the destructor does not run and a failed
    // Pa_Initialize gets no Pa_Terminate.
    check(Pa_Initialize(), "tovan:audio:noPortAudio", "start");
}

PortAudioLibrary::~PortAudioLibrary() {
    std::lock_guard<std::mutex> guard(holdsLock());
    Pa_Terminate();
}

void PortAudioLibrary::check(PaError error, const char* identifier, const std::string& what) {
    if (error == paNoError) {
        return;
    }
    std::string text = Pa_GetErrorText(error);
    // This code only says that the host API failed; the host's own text, when it has one, gives
    // the cause.
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* const host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
            text += " (" + std::string(host->errorText) + ")";
        }
    }
    const std::string message = "PortAudio could not " + what + ": " + text + ".";
    throw bravok::BkException(identifier, message.c_str());
}

} // namespace tovansamples
