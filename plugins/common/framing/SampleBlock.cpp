#include "framing/SampleBlock.hpp"

#include <algorithm>
#include <cstring>

namespace tovansamples::framing {

using tovandevkit::ElementType;

namespace {

SampleBlock::Samples emptyOf(ElementType type) {
    switch (type) {
    case ElementType::FLOAT64:
        return std::vector<double>();
    case ElementType::INT32:
        return std::vector<std::int32_t>();
    case ElementType::INT16:
        return std::vector<std::int16_t>();
    case ElementType::FLOAT32:
        break;
    }
    return std::vector<float>();
}

template <typename T>
void appendRawAs(std::vector<T>& to, const unsigned char* bytes, std::size_t count, bool swap) {
    const std::size_t first = to.size();
    to.resize(first + count);
    unsigned char* const target = reinterpret_cast<unsigned char*>(to.data() + first);
    std::memcpy(target, bytes, count * sizeof(T));
    if (!swap) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::reverse(target + i * sizeof(T), target + (i + 1) * sizeof(T));
    }
}

} // namespace

SampleBlock::SampleBlock(ElementType type) : samples(emptyOf(type)) {}

ElementType SampleBlock::type() const {
    return std::visit(
        [](const auto& values) {
            using T = typename std::decay_t<decltype(values)>::value_type;
            return tovandevkit::ElementTypeOf<T>::value;
        },
        samples);
}

std::size_t SampleBlock::size() const {
    return std::visit([](const auto& values) { return values.size(); }, samples);
}

void SampleBlock::reserve(std::size_t count) {
    std::visit([count](auto& values) { values.reserve(count); }, samples);
}

void SampleBlock::clear() {
    std::visit([](auto& values) { values.clear(); }, samples);
}

void SampleBlock::append(double value) {
    std::visit(
        [value](auto& values) {
            using T = typename std::decay_t<decltype(values)>::value_type;
            values.push_back(static_cast<T>(value));
        },
        samples);
}

void SampleBlock::appendRaw(const unsigned char* bytes, std::size_t count, bool swap) {
    std::visit([&](auto& values) { appendRawAs(values, bytes, count, swap); }, samples);
}

SampleBlock::Samples SampleBlock::take() {
    Samples taken = emptyOf(type());
    std::swap(taken, samples);
    return taken;
}

} // namespace tovansamples::framing
