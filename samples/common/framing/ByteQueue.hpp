#pragma once

#include <cstddef>
#include <vector>

namespace tovansamples::framing {

// Bytes from the wire that wait to be decoded, taken from the front. Data arrives straight into
// room() at the back, so a receive needs no copy of its own.
class ByteQueue {
public:
    // Room for size more bytes at the back, valid until the next call; commit(n) keeps the
    // first n of them.
    unsigned char* room(std::size_t size) {
        compact();
        kept = bytes.size();
        bytes.resize(kept + size);
        return bytes.data() + kept;
    }
    void commit(std::size_t arrived) { bytes.resize(kept + arrived); }

    const unsigned char* data() const { return bytes.data() + start; }
    std::size_t size() const { return bytes.size() - start; }
    bool empty() const { return size() == 0; }
    void consume(std::size_t count) {
        start += count;
        if (start >= bytes.size()) {
            clear();
        }
    }
    void clear() {
        bytes.clear();
        start = 0;
        kept = 0;
    }

private:
    void compact() {
        if (start == 0) {
            return;
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
        start = 0;
    }

    std::vector<unsigned char> bytes;
    std::size_t start = 0;
    std::size_t kept = 0;
};

} // namespace tovansamples::framing
