#pragma once

#include "framing/ByteQueue.hpp"
#include "framing/Decoder.hpp"

#include <string_view>
#include <vector>

namespace tovansamples::framing {

// Numbers as text: one row of layout.channels numbers a line, separated by blanks and tabs, or
// by one comma or semicolon (blanks around it allowed), the line ended by "\n" or "\r\n".
// Integer element types take integers within their range, float types finite decimal numbers
// within theirs; a number has at most one sign. A line that is none of this (an empty field
// such as "1,,2" among them), or longer than maxLineBytes(), is malformed: skipped and counted.
// Blank lines hold no sample and are skipped.
class LineDecoder final : public Decoder {
public:
    // The longest line taken: LINE_BYTES_A_CHANNEL for each channel, and never less than
    // SHORTEST_LINE_LIMIT, so that a row of 1024 numbers of any type in their longest shortest
    // form (24 characters for a float64) fits.
    static constexpr std::size_t LINE_BYTES_A_CHANNEL = 64;
    static constexpr std::size_t SHORTEST_LINE_LIMIT = 4096;
    static std::size_t maxLineBytes(unsigned int channels);

    // Blocks of at most bufferSamples samples (whole rows, at least one).
    LineDecoder(const SampleLayout& layout, std::size_t bufferSamples);

    const std::vector<ByteRoom>& rooms() override;
    void arrived(std::size_t bytes) override { staged.commit(bytes); }
    bool decodeNext(SampleBlock& block, DecodeReport& report) override;
    void finish(SampleBlock& block, DecodeReport& report) override;
    std::size_t held() const override { return staged.size(); }
    void drop() override { staged.clear(); }
    std::uint64_t received() const override { return staged.position() + staged.size(); }

private:
    // One line without its line end; false when it is malformed. Leaves the row in `row`.
    bool parseRow(std::string_view line);
    bool parseValue(std::string_view token, double& value) const;
    void takeLine(std::string_view line, SampleBlock& block, DecodeReport& report);

    // How many more bytes to receive now: a whole line of the longest kind and a chunk more.
    std::size_t wanted() const;

    SampleLayout layout;
    std::size_t limit; // samples a block holds at most
    std::size_t lineLimit;
    ByteQueue staged; // received, not yet decoded
    std::vector<ByteRoom> room;
    std::vector<double> row;
    // Inside a line that grew past lineLimit, already counted: skip to its end.
    bool skippingLongLine = false;
};

} // namespace tovansamples::framing
