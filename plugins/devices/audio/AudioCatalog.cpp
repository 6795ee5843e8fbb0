/*
 * Takes a snapshot of PortAudio's devices and picks one from it by index, name or default. The
 * constructor fills the list once, and find searches it, asking PortAudio again for host APIs and
 * defaults; PortAudio must therefore stay initialized while a catalog is searched. A search that
 * fails throws with the available devices or host APIs in its message, so that the user can
 * correct the option.
 */
#include "AudioCatalog.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/contract.hpp>

#include <algorithm>
#include <cctype>

namespace tovansamples {

namespace {

std::string lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isIndex(const std::string& text) {
    // Nine digits at most keep std::stoi in the range of a 32-bit int: 999999999 fits, while
    // 2147483648 would throw. A longer run of digits counts as a name.
    return !text.empty() && text.size() < 10 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool contains(const std::string& name, const std::string& part) {
    return lowered(name).find(lowered(part)) != std::string::npos;
}

} // namespace

AudioCatalog::AudioCatalog() {
    // PortAudio answers a negative error code on failure; the loop then does not run and the list
    // stays empty.
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* const info = Pa_GetDeviceInfo(index);
        if (info == nullptr) {
            // A skipped device leaves a gap, so a position in listed need not equal the PortAudio
            // index. Use byIndex to look one up.
            continue;
        }
        const PaHostApiInfo* const api = Pa_GetHostApiInfo(info->hostApi);
        Entry entry;
        entry.index = index;
        entry.name = info->name != nullptr ? info->name : "";
        entry.hostApi = api != nullptr && api->name != nullptr ? api->name : "";
        entry.inputChannels = info->maxInputChannels;
        entry.outputChannels = info->maxOutputChannels;
        entry.defaultRate = info->defaultSampleRate;
        entry.lowInputLatency = info->defaultLowInputLatency;
        entry.highInputLatency = info->defaultHighInputLatency;
        entry.lowOutputLatency = info->defaultLowOutputLatency;
        entry.highOutputLatency = info->defaultHighOutputLatency;
        listed.push_back(entry);
    }
}

const AudioCatalog::Entry& AudioCatalog::find(const std::string& device,
                                              const std::string& hostApi) const {
    // Resolved before anything else, so an unknown host API is refused even when the device option
    // is empty.
    const PaHostApiIndex api = findHostApi(hostApi);
    if (device.empty()) {
        return defaultOf(api);
    }
    if (isIndex(device)) {
        const Entry* const entry = byIndex(static_cast<PaDeviceIndex>(std::stoi(device)));
        if (entry == nullptr) {
            refuse("There is no audio device of index " + device + ".");
        }
        return *entry;
    }
    std::vector<const Entry*> fitting;
    for (const Entry& entry : listed) {
        const PaDeviceInfo* const info = Pa_GetDeviceInfo(entry.index);
        if ((api < 0 || (info != nullptr && info->hostApi == api)) &&
            contains(entry.name, device)) {
            // With "USB Audio" and "USB Mic" listed, "usb" fits both and is refused, but "usb mic"
            // returns the second at once, even when partial matches were collected before it.
            if (lowered(entry.name) == lowered(device)) {
                return entry; // a whole name wins over the names it is a part of
            }
            fitting.push_back(&entry);
        }
    }
    // A partial name must fit exactly one device; choosing among several would depend on
    // PortAudio's order.
    if (fitting.size() != 1) {
        refuse((fitting.empty() ? "No audio device is named '" : "Several audio devices match '") +
               device + "'" + (hostApi.empty() ? "" : " in the host API '" + hostApi + "'") + ".");
    }
    return *fitting.front();
}

PaHostApiIndex AudioCatalog::findHostApi(const std::string& hostApi) const {
    if (hostApi.empty()) {
        // -1 stands for any host API; find and defaultOf test the sign for it.
        return -1;
    }
    const PaHostApiIndex count = Pa_GetHostApiCount();
    for (PaHostApiIndex api = 0; api < count; ++api) {
        const PaHostApiInfo* const info = Pa_GetHostApiInfo(api);
        const bool named =
            info != nullptr && info->name != nullptr && contains(info->name, hostApi);
        // A text of digits is compared with the index alone, never with names. Otherwise the first
        // host API whose name contains the text wins, without the check for several matches that
        // find makes for devices.
        if ((isIndex(hostApi) && std::stoi(hostApi) == api) || (!isIndex(hostApi) && named)) {
            return api;
        }
    }
    std::string names;
    for (PaHostApiIndex api = 0; api < count; ++api) {
        const PaHostApiInfo* const info = Pa_GetHostApiInfo(api);
        names += (names.empty() ? "" : ", ") + std::string(info != nullptr ? info->name : "?");
    }
    const std::string message = "There is no host API '" + hostApi + "'; PortAudio has " +
                                (names.empty() ? "none" : names) + ".";
    // Thrown here rather than through refuse, whose message would list devices instead of host
    // APIs.
    throw bravok::BkException("tovan:audio:noDevice", message.c_str());
}

const AudioCatalog::Entry* AudioCatalog::byIndex(PaDeviceIndex index) const {
    for (const Entry& entry : listed) {
        if (entry.index == index) {
            return &entry;
        }
    }
    return nullptr;
}

const AudioCatalog::Entry& AudioCatalog::defaultOf(PaHostApiIndex api) const {
    PaDeviceIndex input = Pa_GetDefaultInputDevice();
    PaDeviceIndex output = Pa_GetDefaultOutputDevice();
    // A host API's own defaults replace PortAudio's overall ones. They are device indexes of the
    // same global numbering, so byIndex serves both.
    if (api >= 0) {
        const PaHostApiInfo* const info = Pa_GetHostApiInfo(api);
        input = info != nullptr ? info->defaultInputDevice : paNoDevice;
        output = info != nullptr ? info->defaultOutputDevice : paNoDevice;
    }
    // The output default is used only where there is no input default. With neither, paNoDevice
    // matches no entry and the search is refused.
    const Entry* const entry = byIndex(input != paNoDevice ? input : output);
    if (entry == nullptr) {
        refuse("There is no default audio device.");
    }
    return *entry;
}

void AudioCatalog::refuse(const std::string& why) const {
    const std::string message =
        why + (listed.empty() ? " This machine has no audio device (no sound card, no audio "
                                "server running)."
                              : " The audio devices are: " + describe() + ".");
    throw bravok::BkException("tovan:audio:noDevice", message.c_str());
}

std::string AudioCatalog::describe(const Entry& entry) const {
    return std::to_string(entry.index) + " '" + entry.name + "' (" + entry.hostApi + ", " +
           std::to_string(entry.inputChannels) + " in, " + std::to_string(entry.outputChannels) +
           " out, " + tovandevkit::realText(entry.defaultRate) + " Hz)";
}

std::string AudioCatalog::describe() const {
    std::string text;
    for (const Entry& entry : listed) {
        text += (text.empty() ? "" : "; ") + describe(entry);
    }
    return text.empty() ? "none" : text;
}

} // namespace tovansamples
