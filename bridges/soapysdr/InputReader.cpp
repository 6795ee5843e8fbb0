/*
 * Serves each read from the front of the kept queue and asks the channel for more only when that
 * queue is empty, so one call never joins samples of two buffers.
 */
#include "InputReader.hpp"

#include <SoapySDR/Constants.h>
#include <SoapySDR/Errors.h>

#include <algorithm>

namespace tovansoapy {

int InputReader::read(const BridgeFormat& format, void* out, std::size_t frames, int& flags,
                      long long& timeNs, long timeoutUs) {
    flags = 0;
    // Empty buffers are skipped, except one that ends the stream: it must still deliver its
    // SOAPY_SDR_END_BURST, with 0 frames.
    while (!kept.empty() && kept.front().taken == kept.front().samples->size() &&
           !kept.front().description.endOfStream) {
        kept.pop_front();
    }
    if (kept.empty() && !fill(timeoutUs)) {
        return SOAPY_SDR_TIMEOUT;
    }
    Kept& front = kept.front();
    const tovandevkit::SampleDescription& description = front.description;
    if ((description.gapBefore || description.deviceOverflow) && !front.lossReported) {
        // Marked before returning, so that the loss is reported once and the next call delivers
        // this same buffer.
        front.lossReported = true;
        return SOAPY_SDR_OVERFLOW;
    }
    const std::size_t left = front.samples->size() - front.taken;
    const std::size_t count = std::min(frames, left);
    format.fromSamples(front.samples->data() + front.taken, count, out);
    if (description.firstSampleClock != tovandevkit::SampleClock::UNKNOWN) {
        flags |= SOAPY_SDR_HAS_TIME;
        // With 600 samples taken at a rate of 1000000, the offset is 600000 ns; without a rate the
        // buffer's own time stands.
        const double offset =
            description.sampleRate > 0.0 ? front.taken / description.sampleRate * 1.0e9 : 0.0;
        timeNs = description.firstSampleTime + static_cast<long long>(offset);
    }
    front.taken += count;
    if (front.taken == front.samples->size()) {
        if (description.endOfStream) {
            flags |= SOAPY_SDR_END_BURST;
        }
        kept.pop_front();
    }
    return static_cast<int>(count);
}

// Takes the next buffer of the channel, with its description; false when none came in time.
bool InputReader::fill(long timeoutUs) {
    // The wait takes seconds: 250000 microseconds become 0.25.
    if (!input.waitForData(1, static_cast<double>(timeoutUs) / 1.0e6)) {
        return false;
    }
    std::vector<void*> data;
    unsigned int countRead = 0;
    input.read(1, data, countRead);
    for (void* const datum : data) {
        Kept each;
        // Ownership passes here: the buffer is deleted when its entry is popped or cleared.
        each.samples.reset(static_cast<std::vector<double>*>(datum));
        if (describe != nullptr) {
            describe(datum, &each.description);
        }
        kept.push_back(std::move(each));
    }
    return !kept.empty();
}

} // namespace tovansoapy
