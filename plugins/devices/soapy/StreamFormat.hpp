#pragma once

#include <tovandevkit/contract.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace tovansamples {

// A SoapySDR stream format that the device moves as devkit buffers: its element type, and
// whether its samples are complex (I/Q pairs, delivered as two interleaved channels, I first).
struct StreamFormat {
    const char* name;
    tovandevkit::ElementType elementType;
    bool complex;

    std::size_t elementBytes() const;
    unsigned int channels() const { return complex ? 2u : 1u; }
    std::size_t frameBytes() const { return elementBytes() * channels(); }

    // The format of that SoapySDR name, or null for one the device does not move.
    static const StreamFormat* byName(const std::string& name);
    // The stream format to use: the one asked for when the device offers it; when none is asked
    // for, the device's native format if it is one of ours, else CF32 if offered, else the first
    // of ours it offers. Throws bravok::BkException "tovan:soapy:badFormat", naming what the
    // device offers, when there is none.
    static const StreamFormat& choose(const std::string& asked,
                                      const std::vector<std::string>& offered,
                                      const std::string& native);
};

// Copies count samples of element type `from` at in to element type `to` at out, at full scale
// as the devkit converts (tovandevkit/FullScaleConversion.hpp, as libsndfile does).
void convertSamples(tovandevkit::ElementType from, const void* in, tovandevkit::ElementType to,
                    void* out, std::size_t count);

} // namespace tovansamples
