#pragma once

#include "framing/Decoder.hpp"

#include <string_view>
#include <vector>

namespace tovansamples::framing {

// Numbers as text: one row of layout.channels numbers a line, separated by blanks, tabs, commas
// or semicolons, the line ended by "\n" or "\r\n". Integer element types take integers within
// their range, float types finite decimal numbers within theirs. A line that is none of this, or
// longer than MAX_LINE_BYTES, is malformed: skipped and counted. Blank lines hold no sample and
// are skipped.
class LineDecoder final : public Decoder {
public:
    static constexpr std::size_t MAX_LINE_BYTES = 4096;

    explicit LineDecoder(const SampleLayout& layout);

    std::size_t wanted() const override;
    bool decodeNext(SampleBlock& block, std::size_t limit, DecodeReport& report) override;
    void finish(SampleBlock& block, DecodeReport& report) override;

private:
    // One line without its line end; false when it is malformed. Leaves the row in `row`.
    bool parseRow(std::string_view line);
    bool parseValue(std::string_view token, double& value) const;
    void takeLine(std::string_view line, SampleBlock& block, DecodeReport& report);

    SampleLayout layout;
    std::vector<double> row;
    // Inside a line that grew past MAX_LINE_BYTES, already counted: skip to its end.
    bool skippingLongLine = false;
};

} // namespace tovansamples::framing
