#pragma once

#include <cstddef>

namespace SoapySDR {
class Device;
class Stream;
} // namespace SoapySDR

namespace tovansamples {

// Starting and ending one SoapySDR stream, as both sides of the device do.
class ActiveStream {
public:
    // Sets up and activates the stream of channel in the SoapySDR format; a stream that does not
    // start is closed again and throws bravok::BkException "tovan:soapy:streamError", naming the
    // direction ("receive" or "transmit") and SoapySDR's reason.
    static SoapySDR::Stream* start(SoapySDR::Device& device, int direction, const char* format,
                                   std::size_t channel);
    // Deactivates and closes stream, when there is one; stream is then null.
    static void stop(SoapySDR::Device* device, SoapySDR::Stream*& stream);
};

} // namespace tovansamples
