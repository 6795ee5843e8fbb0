#include "framing/Encoder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tovansamples::framing {

using tovandevkit::ElementType;

namespace {

template <typename T>
double heldAs(double value) {
    if constexpr (std::is_integral<T>::value) {
        const double low = std::numeric_limits<T>::min();
        const double high = std::numeric_limits<T>::max();
        if (std::isnan(value)) {
            return 0.0;
        }
        return std::nearbyint(value < low ? low : value > high ? high : value) + 0.0; // no -0
    } else {
        return static_cast<double>(static_cast<T>(value));
    }
}

double heldIn(ElementType type, double value) {
    switch (type) {
    case ElementType::INT16:
        return heldAs<std::int16_t>(value);
    case ElementType::INT32:
        return heldAs<std::int32_t>(value);
    case ElementType::FLOAT32:
        return heldAs<float>(value);
    case ElementType::FLOAT64:
        break;
    }
    return value;
}

template <typename T>
void appendAs(double value, bool swap, std::vector<unsigned char>& out) {
    const T stored = static_cast<T>(value);
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &stored, sizeof(T));
    if (swap) {
        std::reverse(bytes, bytes + sizeof(T));
    }
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

} // namespace

const std::vector<double>& Encoder::valuesOf(const tovandevkit::ISampleBuffer& buffer,
                                             const SampleLayout& layout,
                                             std::vector<double>& scratch) {
    scratch.resize(buffer.getCount());
    if (!tovandevkit::copySamplesAsDouble(buffer, scratch.data())) {
        scratch.clear();
    }
    for (double& value : scratch) {
        value = heldIn(layout.type, value);
    }
    return scratch;
}

std::unique_ptr<Encoder> makeEncoder(const std::string& framing, const SampleLayout& layout) {
    if (framing == "lines") {
        return std::make_unique<LineEncoder>(layout);
    }
    return std::make_unique<RawEncoder>(layout);
}

RawEncoder::RawEncoder(const SampleLayout& layout)
    : layout(layout), swap(layout.bigEndian == hostIsLittleEndian()) {}

void RawEncoder::encode(const tovandevkit::ISampleBuffer& buffer, std::vector<unsigned char>& out) {
    if (buffer.getElementType() == layout.type && !swap) {
        const auto* const bytes = static_cast<const unsigned char*>(buffer.getSamples());
        out.insert(out.end(), bytes, bytes + buffer.getCount() * layout.sampleBytes());
        return;
    }
    out.reserve(out.size() + buffer.getCount() * layout.sampleBytes());
    for (const double value : valuesOf(buffer, layout, scratch)) {
        switch (layout.type) {
        case ElementType::INT16:
            appendAs<std::int16_t>(value, swap, out);
            break;
        case ElementType::INT32:
            appendAs<std::int32_t>(value, swap, out);
            break;
        case ElementType::FLOAT32:
            appendAs<float>(value, swap, out);
            break;
        case ElementType::FLOAT64:
            appendAs<double>(value, swap, out);
            break;
        }
    }
}

LineEncoder::LineEncoder(const SampleLayout& layout) : layout(layout) {}

// Integers as integers; floats in the shortest text that reads back as the same value.
std::to_chars_result LineEncoder::textOf(double value, char* first, char* last) const {
    switch (layout.type) {
    case ElementType::INT16:
    case ElementType::INT32:
        return std::to_chars(first, last, static_cast<long long>(value));
    case ElementType::FLOAT32:
        return std::to_chars(first, last, static_cast<float>(value));
    case ElementType::FLOAT64:
        break;
    }
    return std::to_chars(first, last, value);
}

void LineEncoder::encode(const tovandevkit::ISampleBuffer& buffer,
                         std::vector<unsigned char>& out) {
    char text[64];
    for (const double value : valuesOf(buffer, layout, scratch)) {
        const std::to_chars_result written = textOf(value, text, text + sizeof text);
        out.insert(out.end(), text, written.ptr);
        ++column;
        if (column == layout.channels) {
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
}

} // namespace tovansamples::framing
