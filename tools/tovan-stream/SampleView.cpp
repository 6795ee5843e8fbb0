#include "SampleView.hpp"

#include <tovanrecording/SampleConversion.hpp>

namespace tovanstream {

SampleView::SampleView(const void* values, tovandevkit::ElementType type, std::size_t count)
    : data(values), type(type), samples(count) {}

SampleView::SampleView(const std::vector<double>& doubles, std::size_t count)
    : data(doubles.data()), type(tovandevkit::ElementType::FLOAT64),
      samples(count < doubles.size() ? count : doubles.size()), given(&doubles) {}

const std::vector<double>& SampleView::asDoubles() const {
    if (given != nullptr && given->size() == samples) {
        return *given;
    }
    if (!isConverted) {
        converted.resize(samples);
        tovanrecording::convertSamples(data, type, converted.data(),
                                       tovandevkit::ElementType::FLOAT64, samples);
        isConverted = true;
    }
    return converted;
}

} // namespace tovanstream
