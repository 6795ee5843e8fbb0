#pragma once

#include "BridgeFormat.hpp"

#include <tovancore/OutputStream.hpp>

#include <cstddef>
#include <vector>

namespace tovansoapy {

// writeStream of the module: hands the bridged channel's output what a SoapySDR application
// writes, as one buffer of at most MAX_FRAMES frames a call, once the queue has room for it;
// SOAPY_SDR_TIMEOUT when it has none in time. One thread at a time (the device guards it).
class OutputWriter {
public:
    static constexpr std::size_t MAX_FRAMES = 65536;

    explicit OutputWriter(tovancore::OutputStream& output) : output(output) {}

    // What writeStream returns: frames taken, or a SoapySDR error code.
    int write(const BridgeFormat& format, const void* in, std::size_t frames, long timeoutUs);

private:
    tovancore::OutputStream& output;
    std::vector<double> samples;
};

} // namespace tovansoapy
