/*
 * Holds decoded samples in one of two places: a typed vector that grows by appending, or a devkit
 * buffer that was filled elsewhere. The element type picks the vector alternative at construction,
 * and std::visit then runs the same code for whichever type is held. A filled buffer, when there
 * is one, decides size() and is what take() gives out; otherwise take() moves the vector into a
 * new buffer. The byte swapping here works on raw bytes, in place.
 */
#include "framing/SampleBlock.hpp"

#include <algorithm>
#include <cstring>

namespace tovansamples::framing {

using tovandevkit::ElementType;

namespace {

// The variant's active alternative is the block's only record of its type, so even an empty vector
// must have the right one.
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
    // The run goes in as bytes, so the source needs no alignment for T. The swap covers only the
    // new samples: with 6 held and 4 appended, it starts at sample 6.
    const std::size_t first = to.size();
    to.resize(first + count);
    unsigned char* const target = reinterpret_cast<unsigned char*>(to.data() + first);
    std::memcpy(target, bytes, count * sizeof(T));
    if (swap) {
        swapEach(target, count, sizeof(T));
    }
}

template <typename T>
SampleBlock::Unfilled unfilledOf(std::size_t count) {
    auto* const buffer = new tovandevkit::SampleBuffer<T>(count, tovandevkit::UNFILLED_SAMPLES);
    return SampleBlock::Unfilled{SampleBlock::Buffer(buffer),
                                 reinterpret_cast<unsigned char*>(buffer->data())};
}

// Byte order reversed, one sample of Bytes bytes after another: a loop the compiler unrolls,
// where a run-time size would not be.
template <std::size_t Bytes>
void swapEachOf(unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::reverse(bytes + i * Bytes, bytes + (i + 1) * Bytes);
    }
}

} // namespace

SampleBlock::Unfilled SampleBlock::unfilled(ElementType type, std::size_t count) {
    switch (type) {
    case ElementType::FLOAT64:
        return unfilledOf<double>(count);
    case ElementType::INT32:
        return unfilledOf<std::int32_t>(count);
    case ElementType::INT16:
        return unfilledOf<std::int16_t>(count);
    case ElementType::FLOAT32:
        break;
    }
    return unfilledOf<float>(count);
}

SampleBlock::SampleBlock(ElementType type) : samples(emptyOf(type)) {}

// samples is declared before filled, so the type is read while the parameter still owns the
// buffer. Filled must not be null.
SampleBlock::SampleBlock(Buffer filled)
    : samples(emptyOf(filled->getElementType())), filled(std::move(filled)) {}

ElementType SampleBlock::type() const {
    return std::visit(
        [](const auto& values) {
            using T = typename std::decay_t<decltype(values)>::value_type;
            return tovandevkit::ElementTypeOf<T>::value;
        },
        samples);
}

std::size_t SampleBlock::size() const {
    if (filled) {
        return filled->getCount();
    }
    return std::visit([](const auto& values) { return values.size(); }, samples);
}

void SampleBlock::reserve(std::size_t count) {
    std::visit([count](auto& values) { values.reserve(count); }, samples);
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

// A moved-from unique_ptr is null, so after the first branch size() falls back to the vector,
// which is empty.
SampleBlock::Buffer SampleBlock::take() {
    if (filled) {
        return std::move(filled);
    }
    return std::visit(
        [](auto& values) {
            using T = typename std::decay_t<decltype(values)>::value_type;
            Buffer made(new tovandevkit::SampleBuffer<T>(std::move(values)));
            // A moved-from vector has no promised contents; a new one makes the block surely empty
            // and keeps its type.
            values = std::vector<T>();
            return made;
        },
        samples);
}

// With sampleBytes 2, the bytes 01 02 03 04 become 02 01 04 03.
void swapEach(unsigned char* bytes, std::size_t count, std::size_t sampleBytes) {
    switch (sampleBytes) {
    case 2:
        swapEachOf<2>(bytes, count);
        break;
    case 4:
        swapEachOf<4>(bytes, count);
        break;
    case 8:
        swapEachOf<8>(bytes, count);
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) {
            std::reverse(bytes + i * sampleBytes, bytes + (i + 1) * sampleBytes);
        }
        break;
    }
}

} // namespace tovansamples::framing
