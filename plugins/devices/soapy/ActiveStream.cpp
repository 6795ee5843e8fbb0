#include "ActiveStream.hpp"

#include <bravok/BkException.hpp>

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>

#include <string>

namespace tovansamples {

SoapySDR::Stream* ActiveStream::start(SoapySDR::Device& device, int direction, const char* format,
                                      std::size_t channel) {
    SoapySDR::Stream* const stream = device.setupStream(direction, format, {channel});
    const int activated = device.activateStream(stream);
    if (activated != 0) {
        device.closeStream(stream);
        const std::string message = std::string("The device's ") +
                                    (direction == SOAPY_SDR_RX ? "receive" : "transmit") +
                                    " stream did not start: " + SoapySDR::errToStr(activated) + ".";
        throw bravok::BkException("tovan:soapy:streamError", message.c_str());
    }
    return stream;
}

void ActiveStream::stop(SoapySDR::Device* device, SoapySDR::Stream*& stream) {
    if (stream != nullptr) {
        device->deactivateStream(stream);
        device->closeStream(stream);
        stream = nullptr;
    }
}

} // namespace tovansamples
