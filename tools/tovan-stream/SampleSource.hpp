#pragma once

#include <vector>

namespace tovanstream {

// Where the samples that the tool writes come from: the tone, or a file. The run asks for a
// datum, writes it, and says whether the stream accepted it; a refused datum is asked for again
// and must come back unchanged. Runs on the run's thread only.
class SampleSource {
public:
    virtual ~SampleSource() = default;

    // The next datum, of at most `count` samples (count >= 1), or the pending one when it was
    // not accepted and has that size. Empty when the source has nothing more: output is done.
    virtual const std::vector<double>& next(unsigned int count) = 0;
    // The pending datum was accepted: the next one continues after it.
    virtual void accepted() = 0;
};

} // namespace tovanstream
