#pragma once

#include <tovancore/InputStream.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tovanpython {

// Reads exactly the samples asked for from an input stream on the numeric converter's contract
// (one new std::vector<double> per buffer). The stream hands out whole buffers, so the part of
// the last one beyond the request is kept for the next read. Knows nothing of Python. Reads are
// serialised by a mutex of the reader's own; kept() may be asked by any thread at any time (the
// waits do, while another thread reads).
class SampleReader {
public:
    explicit SampleReader(tovancore::InputStream& stream) : stream(stream) {}

    // Up to count samples, fewer when no more are queued. A request that one whole buffer meets
    // exactly hands that buffer's vector on as it is; otherwise the pieces are copied into one
    // vector.
    std::unique_ptr<std::vector<double>> read(std::size_t count);
    // Up to count of the samples kept, without asking the stream (after term).
    std::unique_ptr<std::vector<double>> readKept(std::size_t count);
    // Releases the samples kept.
    void discardKept();
    // Samples kept from the last buffer read.
    std::size_t kept() const { return keptCount.load(std::memory_order_acquire); }

private:
    void takeFromCarried(std::vector<double>& into, std::size_t count);
    void keepRest(std::unique_ptr<std::vector<double>> piece, std::size_t used);
    void publishKept();

    tovancore::InputStream& stream;
    std::mutex mutex;
    std::unique_ptr<std::vector<double>> carried; // guarded by mutex
    std::size_t carriedFrom = 0;                  // guarded by mutex
    std::atomic<std::size_t> keptCount{0};        // written under mutex
};

} // namespace tovanpython
