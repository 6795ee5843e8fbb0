#pragma once

#include "ModuleFile.hpp"
#include "SampleView.hpp"

#include <tovandevkit/FrameBlock.hpp>
#include <tovandevkit/SampleDescription.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovanstream {

// What a converter hands the tool for each buffer, and takes from it: the frames converter's
// tovandevkit::FrameBlock (the device's own samples, which a recording keeps in their own
// format), or the numeric converter's std::vector<double>. A converter of frame blocks says so
// through its FRAME_BLOCK_LAYOUT_EXPORT, whatever its file is called; every other converter is
// taken as the numeric one's kind, as the tool has always taken them.
enum class ClientShape { FRAMES, NUMERIC };

// Throws when the converter gives frame blocks of a layout this tool does not read, rather than
// reading them as something they are not.
inline ClientShape clientShapeOf(const std::string& converterPath) {
    const ModuleFile module(converterPath);
    const auto layout = reinterpret_cast<tovandevkit::FrameBlockLayoutFcn>(
        module.function(tovandevkit::FRAME_BLOCK_LAYOUT_EXPORT));
    if (layout == nullptr) {
        return ClientShape::NUMERIC;
    }
    const int given = layout();
    if (given != tovandevkit::FRAME_BLOCK_LAYOUT) {
        throw std::runtime_error("converter " + converterPath + " gives frame blocks of layout " +
                                 std::to_string(given) + "; this tool reads layout " +
                                 std::to_string(tovandevkit::FRAME_BLOCK_LAYOUT));
    }
    return ClientShape::FRAMES;
}

// The numeric converter's client data, as the tool receives it: a vector of doubles per input
// buffer, made with new by the converter. The tool takes ownership and deletes each.
inline std::unique_ptr<std::vector<double>> takeSamples(void* datum) {
    return std::unique_ptr<std::vector<double>>(static_cast<std::vector<double>*>(datum));
}

// Text for property and custom event values, made with new[] by either converter: the text, or
// `absent` when the converter made none.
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

// One datum read from the input stream, owned from the moment it is taken: its samples and, where
// the converter said, its buffer's description. Ends the datum as its converter requires (a
// block's release(), a vector's delete) when it goes, so that a datum is freed exactly once
// whatever throws. A null datum (a buffer the converter could not convert) holds no samples.
class InputDatum {
public:
    InputDatum(void* datum, ClientShape shape, const SampleDescriptions& descriptions) {
        if (shape == ClientShape::FRAMES) {
            block.reset(static_cast<tovandevkit::FrameBlock*>(datum));
            described = block != nullptr;
            if (block) {
                description = block->description;
            }
        } else {
            described = datum != nullptr && descriptions.of(datum, description);
            doubles = takeSamples(datum);
        }
    }

    // Samples, before any cut.
    std::size_t count() const {
        return block ? block->valueCount() : doubles ? doubles->size() : 0;
    }
    // The first `count` samples (at most count()).
    SampleView view(std::size_t count) const {
        if (block) {
            return SampleView(block->samples, block->elementType,
                              count < block->valueCount() ? count : block->valueCount());
        }
        static const std::vector<double> none;
        return SampleView(doubles ? *doubles : none, count);
    }
    // Null when the converter said nothing of the buffer.
    const tovandevkit::SampleDescription* describedAs() const {
        return described ? &description : nullptr;
    }

private:
    std::unique_ptr<tovandevkit::FrameBlock, tovandevkit::FrameBlockDeleter> block;
    std::unique_ptr<std::vector<double>> doubles;
    tovandevkit::SampleDescription description;
    bool described = false;
};

} // namespace tovanstream
