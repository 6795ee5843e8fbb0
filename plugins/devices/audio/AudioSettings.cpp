#include "AudioSettings.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/OptionReader.hpp>

namespace tovansamples {

const tovandevkit::OptionTable<AudioSettings>& AudioSettings::options() {
    static const auto table =
        tovandevkit::OptionTable<AudioSettings>("tovan:audio")
            .text("Device", &AudioSettings::device, "",
                  "the audio device, by its name (or a part of it) or its index as PortAudio "
                  "lists them; empty: the default device (of HostApi, when given)")
            .text("HostApi", &AudioSettings::hostApi, "",
                  "the host API the device belongs to, by name (ALSA, JACK) or index; empty: any")
            .word("Direction", &AudioSettings::direction, {"both", "in", "out"}, "both",
                  "which sides to open: both (those the device has), in (record) or out (play)")
            .real("SampleRate", &AudioSettings::sampleRate, {1000.0, 768000.0}, 48000.0,
                  "frames per second, both ways")
            .whole("Channels", &AudioSettings::channels, {1, 256}, 1,
                   "channels per frame, both ways")
            .word("SampleFormat", &AudioSettings::sampleFormat, {"int16", "int32", "float32"},
                  "int16", "the stream's samples, and those of the buffers delivered")
            .whole("BufferSize", &AudioSettings::bufferSize, {0, 65536}, 0,
                   "frames per buffer; 0: what suits the host API best")
            .text("Latency", &AudioSettings::latency, "high",
                  "the stream's latency: low, high (the device's suggestions) or seconds");
    return table;
}

tovandevkit::ElementType AudioSettings::elementType() const {
    if (sampleFormat == "int16") {
        return tovandevkit::ElementType::INT16;
    }
    if (sampleFormat == "int32") {
        return tovandevkit::ElementType::INT32;
    }
    return tovandevkit::ElementType::FLOAT32;
}

double AudioSettings::latencySeconds(double deviceLow, double deviceHigh) const {
    if (latency == "low") {
        return deviceLow;
    }
    if (latency == "high") {
        return deviceHigh;
    }
    double seconds = 0.0;
    if (!tovandevkit::parseReal(latency.c_str(), seconds) || !(seconds >= 0.0) || seconds > 10.0) {
        const std::string message = "The value '" + latency +
                                    "' of the option 'Latency' is neither low, high nor a number "
                                    "of seconds from 0 to 10.";
        throw bravok::BkException("tovan:audio:badOptionValue", message.c_str());
    }
    return seconds;
}

} // namespace tovansamples
