#pragma once

#include <portaudio.h>

#include <string>
#include <vector>

namespace tovansamples {

// The audio devices PortAudio lists, read while a PortAudioLibrary hold is taken: finding the one
// that the Device and HostApi options name, and describing them for a person.
class AudioCatalog {
public:
    struct Entry {
        PaDeviceIndex index = paNoDevice;
        std::string name;
        std::string hostApi;
        int inputChannels = 0;
        int outputChannels = 0;
        double defaultRate = 0.0;
        double lowInputLatency = 0.0;
        double highInputLatency = 0.0;
        double lowOutputLatency = 0.0;
        double highOutputLatency = 0.0;
    };

    AudioCatalog();

    const std::vector<Entry>& entries() const { return listed; }
    // The device that device names (an index, else a name or a part of one, letters of either
    // case) within the host API that hostApi names (empty: any); with device empty, the host
    // API's default device (for input, else for output), or PortAudio's. Throws
    // bravok::BkException "tovan:audio:noDevice" naming what there is when none or several fit.
    const Entry& find(const std::string& device, const std::string& hostApi) const;
    // One line per device: index, name, host API, channels in and out, default rate.
    std::string describe() const;
    std::string describe(const Entry& entry) const;

private:
    PaHostApiIndex findHostApi(const std::string& hostApi) const;
    const Entry* byIndex(PaDeviceIndex index) const;
    const Entry& defaultOf(PaHostApiIndex api) const;
    [[noreturn]] void refuse(const std::string& why) const;

    std::vector<Entry> listed;
};

} // namespace tovansamples
