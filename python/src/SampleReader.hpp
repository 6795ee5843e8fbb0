#pragma once

#include <tovancore/InputStream.hpp>

#include <cstddef>
#include <memory>
#include <vector>

namespace tovanpython {

// Reads exactly the samples asked for from an input stream on the numeric converter's contract
// (one new std::vector<double> per buffer). The stream hands out whole buffers, so the part of
// the last one beyond the request is kept for the next read. Knows nothing of Python; one
// thread at a time.
class SampleReader {
public:
    explicit SampleReader(tovancore::InputStream& stream) : stream(stream) {}

    // Up to count samples, fewer when no more are queued. A request that one whole buffer meets
    // exactly hands that buffer's vector on as it is; otherwise the pieces are copied into one
    // vector.
    std::unique_ptr<std::vector<double>> read(std::size_t count);
    // Samples kept from the last buffer read.
    std::size_t kept() const { return carried ? carried->size() - carriedFrom : 0; }

private:
    void takeFromCarried(std::vector<double>& into, std::size_t count);
    void keepRest(std::unique_ptr<std::vector<double>> piece, std::size_t used);

    tovancore::InputStream& stream;
    std::unique_ptr<std::vector<double>> carried;
    std::size_t carriedFrom = 0;
};

} // namespace tovanpython
