#pragma once

#include "framing/SampleLayout.hpp"

#include <tovandevkit/ISampleBuffer.hpp>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

namespace tovansamples::framing {

// Turns the samples of output buffers into the bytes of a stream in a SampleLayout: each value
// becomes the layout's element type (integers rounded and held within their range). Buffers
// need not hold whole rows: a row may continue in the next buffer. Not thread-safe: its owner's
// lock guards it.
class Encoder {
public:
    virtual ~Encoder() = default;

    // Appends the wire form of buffer's samples to out.
    virtual void encode(const tovandevkit::ISampleBuffer& buffer,
                        std::vector<unsigned char>& out) = 0;

protected:
    // The buffer's samples as values of layout's element type, held in doubles.
    static const std::vector<double>& valuesOf(const tovandevkit::ISampleBuffer& buffer,
                                               const SampleLayout& layout,
                                               std::vector<double>& scratch);
};

// Framing "raw" or "lines", as for the decoder.
std::unique_ptr<Encoder> makeEncoder(const std::string& framing, const SampleLayout& layout);

// Binary samples of the layout.
class RawEncoder final : public Encoder {
public:
    explicit RawEncoder(const SampleLayout& layout);
    void encode(const tovandevkit::ISampleBuffer& buffer, std::vector<unsigned char>& out) override;

private:
    SampleLayout layout;
    bool swap;
    std::vector<double> scratch;
};

// One row of layout.channels numbers a line, separated by one blank, ended by "\n"; numbers in
// the shortest text that reads back to the same value.
class LineEncoder final : public Encoder {
public:
    explicit LineEncoder(const SampleLayout& layout);
    void encode(const tovandevkit::ISampleBuffer& buffer, std::vector<unsigned char>& out) override;

private:
    std::to_chars_result textOf(double value, char* first, char* last) const;

    SampleLayout layout;
    unsigned int column = 0; // of the row in progress, which the next buffer continues
    std::vector<double> scratch;
};

} // namespace tovansamples::framing
