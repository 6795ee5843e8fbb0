#include "StreamFormat.hpp"

#include <bravok/BkException.hpp>
#include <tovandevkit/FullScaleConversion.hpp>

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

} // namespace

std::size_t StreamFormat::elementBytes() const {
    return tovandevkit::FullScaleConversion::bytesOf(elementType);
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
    tovandevkit::FullScaleConversion::convert(from, in, count, to, out);
}

} // namespace tovansamples
