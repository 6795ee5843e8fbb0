#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tovanstream {

// The numeric converter's client data, as the tool receives it: a vector of doubles per input
// buffer, text for property and custom event values, both made with new by the converter. The
// tool takes ownership and deletes each.
inline std::unique_ptr<std::vector<double>> takeSamples(void* datum) {
    return std::unique_ptr<std::vector<double>>(static_cast<std::vector<double>*>(datum));
}

// The text, or `absent` when the converter made none.
inline std::string takeText(void* value, const char* absent = "") {
    const std::unique_ptr<char[]> text(static_cast<char*>(value));
    return text ? std::string(text.get()) : std::string(absent);
}

} // namespace tovanstream
