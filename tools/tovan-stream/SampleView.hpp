#pragma once

#include <tovandevkit/contract.hpp>

#include <cstddef>
#include <vector>

namespace tovanstream {

// The samples of one datum as the run hands them to its observers: the values in their own
// element type (the device's, read through the frames converter), and the same values as
// doubles, made once on the first call of asDoubles() and only for an observer that asks (the
// CSV writer, the picture). The doubles are the values themselves, as the numeric converter
// gives them: int16 1234 is 1234.0, never scaled. Borrowed for one observer call; the values are
// the caller's. Runs on the run's thread only.
class SampleView {
public:
    SampleView(const void* values, tovandevkit::ElementType type, std::size_t count);
    // Doubles that the caller holds: asDoubles() is that vector, cut to count (at most its size).
    SampleView(const std::vector<double>& doubles, std::size_t count);
    SampleView(const SampleView&) = delete;
    SampleView& operator=(const SampleView&) = delete;

    const void* values() const { return data; }
    tovandevkit::ElementType elementType() const { return type; }
    std::size_t count() const { return samples; }
    const std::vector<double>& asDoubles() const;

private:
    const void* data;
    tovandevkit::ElementType type;
    std::size_t samples;
    const std::vector<double>* given = nullptr;
    mutable std::vector<double> converted;
    mutable bool isConverted = false;
};

} // namespace tovanstream
