#pragma once

#include <tovandevkit/SampleDescription.hpp>

#include <map>
#include <string>
#include <vector>

namespace tovanstream {

// Sees every sample that the run moves in one direction, in order, exactly once: on input each
// datum read from the stream (once converted), on output each datum that the stream accepted.
// What a recording of the run or its picture is made from. Runs on the run's thread only; the
// samples are borrowed for the call.
class SampleObserver {
public:
    virtual ~SampleObserver() = default;

    // Once the device's init has reported its custom properties (by name, as text) and before
    // the channel opens: an observer that needs them gets ready. An exception ends the run
    // before any data moves.
    virtual void begin(const std::map<std::string, std::string>& deviceProperties) {
        (void)deviceProperties;
    }
    virtual void observe(const std::vector<double>& samples) = 0;
    // An input datum with what its buffer said of its samples (null: the converter said
    // nothing). An observer that keeps gaps or times overrides it; the rest see observe().
    virtual void observeDescribed(const std::vector<double>& samples,
                                  const tovandevkit::SampleDescription* description) {
        (void)description;
        observe(samples);
    }
};

} // namespace tovanstream
