#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tovansoapy {

// A stream format that the module offers SoapySDR applications. tovancore's numeric converter
// gives a device's samples as doubles; a real format carries them as they are (integers at full
// scale: ±1.0 to ±32767, clipped), a complex one as I with Q zero. Written samples come back the
// same way (a complex format's I, integers divided by 32768).
struct BridgeFormat {
    const char* name;
    bool complex;
    bool integer;
    std::size_t elementBytes;

    std::size_t frameBytes() const { return elementBytes * (complex ? 2 : 1); }

    // The format of that SoapySDR name, or null.
    static const BridgeFormat* byName(const std::string& name);
    static std::vector<std::string> names();

    void fromSamples(const double* samples, std::size_t frames, void* out) const;
    void toSamples(const void* in, std::size_t frames, std::vector<double>& samples) const;
};

} // namespace tovansoapy
