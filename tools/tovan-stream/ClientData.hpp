#pragma once

#include "ModuleFile.hpp"

#include <tovandevkit/SampleDescription.hpp>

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

// What each input buffer said about its samples, asked of the numeric converter's module by the
// datum made from it (its export describeConvertedSamples), on the thread that read the datum
// and before the datum is deleted. A converter without that export describes nothing.
class SampleDescriptions {
public:
    explicit SampleDescriptions(const std::string& converterPath)
        : module(converterPath),
          describe(reinterpret_cast<Describe>(module.function("describeConvertedSamples"))) {}

    bool isAvailable() const { return describe != nullptr; }
    // False when the converter says nothing of this datum.
    bool of(const void* datum, tovandevkit::SampleDescription& description) const {
        return describe != nullptr && describe(datum, &description);
    }

private:
    using Describe = bool (*)(const void*, tovandevkit::SampleDescription*);

    ModuleFile module;
    Describe describe;
};

} // namespace tovanstream
