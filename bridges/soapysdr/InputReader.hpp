#pragma once

#include "BridgeFormat.hpp"

#include <tovancore/InputStream.hpp>
#include <tovandevkit/SampleDescription.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace tovansoapy {

// readStream of the module: hands a SoapySDR application the bridged channel's input, in as many
// frames as it asks for at most. Buffers are never split by the library, so the rest of one that
// does not fit is kept for the next call, its time advanced by the frames taken. A buffer's time
// becomes timeNs with SOAPY_SDR_HAS_TIME where the device told it; a buffer after a gap or an
// overflow is first reported as SOAPY_SDR_OVERFLOW, as SoapySDR drivers do, and delivered by the
// next call; the last buffer of the stream ends with SOAPY_SDR_END_BURST. One thread at a time
// (the device guards it).
class InputReader {
public:
    using Describe = bool (*)(const void*, tovandevkit::SampleDescription*);

    InputReader(tovancore::InputStream& input, Describe describe)
        : input(input), describe(describe) {}

    // What readStream returns: frames, or a SoapySDR error code.
    int read(const BridgeFormat& format, void* out, std::size_t frames, int& flags,
             long long& timeNs, long timeoutUs);
    // Whether nothing more will come: the device is done and every buffer was taken. The wait
    // of a read then answers at once; the caller waits out the timeout without the lock.
    bool finished() const { return kept.empty() && input.isDeviceDone(); }
    // Forgets what is kept (the stream was deactivated).
    void clear() { kept.clear(); }

private:
    struct Kept {
        std::unique_ptr<std::vector<double>> samples;
        tovandevkit::SampleDescription description;
        std::size_t taken = 0;
        bool lossReported = false;
    };

    bool fill(long timeoutUs);

    tovancore::InputStream& input;
    Describe describe;
    std::deque<Kept> kept;
};

} // namespace tovansoapy
