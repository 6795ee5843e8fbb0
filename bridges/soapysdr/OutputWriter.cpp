/*
 * Cuts each write to the smallest of the request, MAX_FRAMES and the queue's data limit, waits for
 * that much space, then converts and queues it.
 */
#include "OutputWriter.hpp"

#include <SoapySDR/Errors.h>

#include <algorithm>

namespace tovansoapy {

int OutputWriter::write(const BridgeFormat& format, const void* in, std::size_t frames,
                        long timeoutUs) {
    const std::size_t count =
        std::min({frames, MAX_FRAMES, static_cast<std::size_t>(output.getDataLimit())});
    if (count == 0) {
        return 0;
    }
    if (!output.waitForSpace(static_cast<unsigned int>(count),
                             static_cast<double>(timeoutUs) / 1.0e6)) {
        return SOAPY_SDR_TIMEOUT;
    }
    format.toSamples(in, count, samples);
    const unsigned int accepted = output.write(std::vector<void*>{&samples});
    // Nothing accepted is reported as a timeout, because 0 is the answer to an empty request.
    return accepted == 0 ? SOAPY_SDR_TIMEOUT : static_cast<int>(accepted);
}

} // namespace tovansoapy
