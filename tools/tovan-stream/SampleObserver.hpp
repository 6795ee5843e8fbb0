#pragma once

#include "SampleView.hpp"

#include <tovandevkit/SampleDescription.hpp>

#include <map>
#include <string>

namespace tovanstream {

// Sees every sample that the run moves in one direction, in order, exactly once: on input each
// datum read from the stream (in the element type the converter gave it), on output each datum
// that the stream accepted (doubles).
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
    virtual void observe(const SampleView& samples) = 0;
    // Once every pass of the run's loop, whether or not samples moved: an observer that holds
    // samples back (a recording's pieces) writes those that have waited their time.
    virtual void keepUp() {}
    // An input datum with what its buffer said of its samples (null: the converter said
    // nothing). An observer that keeps gaps or times overrides it; the rest see observe().
    virtual void observeDescribed(const SampleView& samples,
                                  const tovandevkit::SampleDescription* description) {
        (void)description;
        observe(samples);
    }
};

} // namespace tovanstream
