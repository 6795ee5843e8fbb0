#include "StreamFormat.hpp"

#include <bravok/BkException.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tovansamples {

using tovandevkit::ElementType;

namespace {

const StreamFormat FORMATS[] = {
    {"CF64", ElementType::FLOAT64, true}, {"CF32", ElementType::FLOAT32, true},
    {"CS32", ElementType::INT32, true},   {"CS16", ElementType::INT16, true},
    {"F64", ElementType::FLOAT64, false}, {"F32", ElementType::FLOAT32, false},
    {"S32", ElementType::INT32, false},   {"S16", ElementType::INT16, false},
};

bool offers(const std::vector<std::string>& offered, const std::string& name) {
    return std::find(offered.begin(), offered.end(), name) != offered.end();
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

// A sample as a double of full scale ±1.0 for integers, as it is for floats.
double normalised(ElementType type, const void* in, std::size_t i) {
    switch (type) {
    case ElementType::FLOAT64:
        return static_cast<const double*>(in)[i];
    case ElementType::FLOAT32:
        return static_cast<const float*>(in)[i];
    case ElementType::INT32:
        return static_cast<const std::int32_t*>(in)[i] / 2147483648.0;
    case ElementType::INT16:
        return static_cast<const std::int16_t*>(in)[i] / 32768.0;
    }
    return 0.0;
}

template <typename T>
T toFullScale(double value, double fullScale) {
    if (std::isnan(value)) {
        return 0;
    }
    const double scaled = std::round(value * fullScale);
    return static_cast<T>(std::max(-fullScale, std::min(fullScale, scaled)));
}

void store(ElementType type, double value, void* out, std::size_t i) {
    switch (type) {
    case ElementType::FLOAT64:
        static_cast<double*>(out)[i] = value;
        return;
    case ElementType::FLOAT32:
        static_cast<float*>(out)[i] = static_cast<float>(value);
        return;
    case ElementType::INT32:
        static_cast<std::int32_t*>(out)[i] = toFullScale<std::int32_t>(value, 2147483647.0);
        return;
    case ElementType::INT16:
        static_cast<std::int16_t*>(out)[i] = toFullScale<std::int16_t>(value, 32767.0);
        return;
    }
}

} // namespace

std::size_t StreamFormat::elementBytes() const {
    switch (elementType) {
    case ElementType::FLOAT64:
        return 8;
    case ElementType::FLOAT32:
    case ElementType::INT32:
        return 4;
    case ElementType::INT16:
        return 2;
    }
    return 0;
}

const StreamFormat* StreamFormat::byName(const std::string& name) {
    for (const StreamFormat& format : FORMATS) {
        if (name == format.name) {
            return &format;
        }
    }
    return nullptr;
}

const StreamFormat& StreamFormat::choose(const std::string& asked,
                                         const std::vector<std::string>& offered,
                                         const std::string& native) {
    if (!asked.empty()) {
        const StreamFormat* const format = byName(asked);
        if (format != nullptr && offers(offered, asked)) {
            return *format;
        }
        const std::string message = "The format '" + asked + "' is not one that both the device (" +
                                    listed(offered) +
                                    ") and tovancore (CF64, CF32, CS32, CS16, F64, F32, S32, "
                                    "S16) know.";
        throw bravok::BkException("tovan:soapy:badFormat", message.c_str());
    }
    if (byName(native) != nullptr && offers(offered, native)) {
        return *byName(native);
    }
    if (offers(offered, "CF32")) {
        return *byName("CF32");
    }
    for (const StreamFormat& format : FORMATS) {
        if (offers(offered, format.name)) {
            return format;
        }
    }
    const std::string message =
        "The device offers no stream format that tovancore moves; it offers " + listed(offered) +
        ".";
    throw bravok::BkException("tovan:soapy:badFormat", message.c_str());
}

void convertSamples(ElementType from, const void* in, ElementType to, void* out,
                    std::size_t count) {
    if (from == to) {
        StreamFormat sized{"", from, false};
        std::memcpy(out, in, count * sized.elementBytes());
    } else if (from == ElementType::INT16 && to == ElementType::INT32) {
        for (std::size_t i = 0; i < count; ++i) {
            static_cast<std::int32_t*>(out)[i] =
                static_cast<std::int32_t>(static_cast<const std::int16_t*>(in)[i]) * 65536;
        }
    } else if (from == ElementType::INT32 && to == ElementType::INT16) {
        for (std::size_t i = 0; i < count; ++i) {
            static_cast<std::int16_t*>(out)[i] =
                static_cast<std::int16_t>(static_cast<const std::int32_t*>(in)[i] >> 16);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            store(to, normalised(from, in, i), out, i);
        }
    }
}

} // namespace tovansamples
